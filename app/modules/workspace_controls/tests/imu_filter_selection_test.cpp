// The head-tracking filter screen: loading what is stored (clamped), the
// cards, the per-kind reset, and Apply with and without a renderer.

#include <QTest>

#include <gtest/gtest.h>

#include "renderer_link.hpp"
#include "workspace_controls/imu_filter_selection.hpp"

namespace kx::app {
namespace {

using namespace test;
namespace ft = bridge::imu_filter_type;

class FilterScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.start());
    s.show(new QWidget());  // the screen below
  }
  ImuFilterSelectionView* open() {
    auto* view = new ImuFilterSelectionView(*s.context);
    (void)s.navigator->push(view, false);
    EXPECT_TRUE(s.settle([&] { return !view->isLoading(); }));
    return view;
  }
  bool store(const ImuFilterType& filter) {
    auto r = s.h.await(s.h.services->storage.setImuFilterType(filter));
    return r && *r;
  }
  std::optional<ImuFilterType> stored() {
    auto r = s.h.await(s.h.services->storage.getImuFilterType());
    return r ? *r : std::nullopt;
  }

  ScreenHarness s;
};

TEST_F(FilterScreen, StoredFiltersOpenClampedIntoTheirRanges) {
  struct Case {
    std::optional<ImuFilterType> stored;
    FilterKind kind;
    std::vector<std::pair<FilterParam, QString>> labels;
  };
  const std::vector<Case> cases = {
      {std::nullopt, FilterKind::fusionAhrs,
       {{FilterParam::gain, "Gain: 0.5"},
        {FilterParam::gyroscopeRange, QString::fromUtf8("Gyro range (\u00b0/s): 0.0")},
        {FilterParam::accelerationRejection, QString::fromUtf8("Accel rejection (\u00b0): 10.0")},
        {FilterParam::magneticRejection, QString::fromUtf8("Mag rejection (\u00b0): 20.0")}}},
      {ft::Mahony{5, -1}, FilterKind::mahony, {{FilterParam::kp, "kp: 2.00"}, {FilterParam::ki, "ki: 0.000"}}},
      {ft::Madgwick{0.001}, FilterKind::madgwick, {{FilterParam::beta, "Beta: 0.010"}}},
      {ft::FusionAhrs{3.f, 5000.f, -4.f, 45.f}, FilterKind::fusionAhrs,
       {{FilterParam::gain, "Gain: 1.0"},
        {FilterParam::gyroscopeRange, QString::fromUtf8("Gyro range (\u00b0/s): 2000.0")},
        {FilterParam::accelerationRejection, QString::fromUtf8("Accel rejection (\u00b0): 0.0")},
        {FilterParam::magneticRejection, QString::fromUtf8("Mag rejection (\u00b0): 45.0")}}},
      {ft::Plain{}, FilterKind::plain, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.kind).toStdString());
    if (c.stored) {
      ASSERT_TRUE(store(*c.stored));
    }
    auto* view = open();
    EXPECT_EQ(view->choice().kind, c.kind);
    EXPECT_TRUE(view->radio(c.kind)->isChecked());
    for (const auto& [param, label] : c.labels) {
      EXPECT_EQ(view->paramLabel(param), label);
      ASSERT_TRUE(view->slider(param));
      const auto r = rangeOf(param);
      EXPECT_GE(view->choice().values.at(param), r.min);
      EXPECT_LE(view->choice().values.at(param), r.max);
    }
    // Parameters of the other kinds keep their start values.
    if (c.kind != FilterKind::madgwick) {
      EXPECT_EQ(view->choice().values.at(FilterParam::beta), 0.025);
    }
    EXPECT_EQ(visibleTexts(view).contains(
                  "Simple integration. Smooth but heading will drift over time; use Recenter when needed."),
              c.kind == FilterKind::plain);
    s.navigator->pop();
  }
}

TEST_F(FilterScreen, CardsKeepTheirValuesAndResetPutsOneKindBack) {
  auto* view = open();
  QTest::mouseClick(view->card(FilterKind::madgwick), Qt::LeftButton, {}, QPoint(200, 10));
  ASSERT_EQ(view->choice().kind, FilterKind::madgwick);
  ASSERT_FALSE(view->slider(FilterParam::gain));  // only the selected card's controls
  view->slider(FilterParam::beta)->setValue(474);  // 0.01 + 0.19 * 0.474 ≈ 0.1
  EXPECT_NEAR(view->choice().values.at(FilterParam::beta), 0.1, 0.0005);
  EXPECT_EQ(view->paramLabel(FilterParam::beta), "Beta: 0.100");

  view->radio(FilterKind::mahony)->click();
  ASSERT_EQ(view->choice().kind, FilterKind::mahony);
  view->slider(FilterParam::kp)->setValue(1000);
  EXPECT_EQ(view->paramLabel(FilterParam::kp), "kp: 2.00");
  ASSERT_TRUE(clickButton(view->card(FilterKind::mahony), "Reset"));
  EXPECT_EQ(view->choice().values.at(FilterParam::kp), 0.5);

  // Madgwick kept its beta while Mahony was chosen; its own Reset restores it.
  view->radio(FilterKind::madgwick)->click();
  EXPECT_NEAR(view->choice().values.at(FilterParam::beta), 0.1, 0.0005);
  ASSERT_TRUE(clickButton(view->card(FilterKind::madgwick), "Reset"));
  EXPECT_EQ(view->choice().values.at(FilterParam::beta), 0.025);
  EXPECT_EQ(view->paramLabel(FilterParam::beta), "Beta: 0.025");
  view->radio(FilterKind::plain)->click();
  EXPECT_FALSE(buttonLabelled(view->card(FilterKind::plain), "Reset"));

  // Back discards everything.
  QTest::mouseClick(view->backButton(), Qt::LeftButton);
  ASSERT_TRUE(s.settle([&] { return s.navigator->depth() == 1; }));
  EXPECT_FALSE(stored());
}

TEST_F(FilterScreen, ApplyStoresAndClosesWithOrWithoutARenderer) {
  auto* view = open();
  view->radio(FilterKind::plain)->click();
  ASSERT_TRUE(clickButton(view, "Apply"));
  EXPECT_EQ(s.navigator->depth(), 1);  // closed at once
  ASSERT_TRUE(s.settle([&] { return !s.h.ui.texts("success").isEmpty(); }));
  EXPECT_EQ(s.h.ui.texts("success"), QStringList{"Head tracking updated"});
  EXPECT_EQ(stored(), ImuFilterType{ft::Plain{}});

  RendererLink renderer(s);
  ASSERT_TRUE(renderer.connect());
  const int from = static_cast<int>(renderer.lines().size());
  view = open();
  EXPECT_EQ(view->choice().kind, FilterKind::plain);
  view->radio(FilterKind::mahony)->click();
  view->slider(FilterParam::ki)->setValue(500);  // 0.1
  ASSERT_TRUE(clickButton(view, "Apply"));
  EXPECT_EQ(renderer.waitForNew(from, 1),
            QStringList{R"({"GlassesCommand":{"SetImuFilter":{"Mahony":{"ki":0.1,"kp":0.5}}}})"});
  EXPECT_EQ(stored(), ImuFilterType{(ft::Mahony{0.5, 0.1})});
  s.window.reset();  // the screens go before the services
  s.h.shutDown();
}

}  // namespace
}  // namespace kx::app
