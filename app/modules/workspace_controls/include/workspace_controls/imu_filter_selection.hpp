#pragma once
// ImuFilterSelectionView: the screen "Head tracking", where the user picks
// the orientation filter for the glasses' motion sensors and its
// parameters. Apply stores the choice and sends it to a running renderer;
// later renderer starts get the stored filter on their command line.
//
// Thread: the GUI thread only.

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <map>
#include <memory>

#include "app_ui/settings_list.hpp"
#include "app_views/screen_context.hpp"

namespace kx::app {

enum class FilterKind { plain, madgwick, mahony, fusionAhrs };
/// "_FilterKind.madgwick".
QString toString(FilterKind kind);

/// A filter parameter with its range; all of them are doubles.
enum class FilterParam { beta, kp, ki, gain, gyroscopeRange, accelerationRejection, magneticRejection };

struct FilterParamRange {
  double start, min, max;
};
FilterParamRange rangeOf(FilterParam param);

/// The screen's copy of every kind's parameters.
struct FilterChoice {
  FilterKind kind = FilterKind::fusionAhrs;
  std::map<FilterParam, double> values;
  FilterChoice();
  /// `filter`'s kind and parameters, each clamped into its range; the
  /// other kinds keep their start values.
  static FilterChoice fromStored(const ImuFilterType& filter);
  ImuFilterType build() const;
  /// The kind's parameters back to their start values.
  void reset(FilterKind kind);
};

class ImuFilterSelectionView : public ScaffoldPage {
  Q_OBJECT
 public:
  explicit ImuFilterSelectionView(ScreenContext& context, QWidget* parent = nullptr);
  ~ImuFilterSelectionView() override;

  bool isLoading() const { return loading_; }
  const FilterChoice& choice() const { return choice_; }
  void select(FilterKind kind);
  void setParam(FilterParam param, double value);

  QFrame* card(FilterKind kind) const { return cards_.at(kind); }
  QRadioButton* radio(FilterKind kind) const { return radios_.at(kind); }
  /// The slider of a parameter of the selected card, null when not shown.
  QSlider* slider(FilterParam param) const;
  QString paramLabel(FilterParam param) const;
  QPushButton* applyButton() const { return apply_; }

  /// Starts storing and sending the filter and closes the screen.
  void apply();

 private:
  Task<void> loadSaved();
  void rebuild();
  /// Shows one parameter's value on its slider and label.
  void showParam(FilterParam param);
  QWidget* paramControls(FilterKind kind, QWidget* parent);

  ScreenContext& context_;
  FilterChoice choice_;
  bool loading_ = true;
  QWidget* loadingView_;
  QWidget* content_;
  std::map<FilterKind, QFrame*> cards_;
  std::map<FilterKind, QRadioButton*> radios_;
  std::map<FilterKind, QWidget*> details_;
  std::map<FilterParam, QSlider*> sliders_;
  std::map<FilterParam, QLabel*> labels_;
  QPushButton* apply_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx::app
