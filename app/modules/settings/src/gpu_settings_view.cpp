#include "settings/gpu_settings_view.hpp"

#include <QButtonGroup>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "app_ui/app_container.hpp"

namespace kx::app {

namespace {

/// A card with a radio button and its texts; a tap anywhere on it chooses it.
class ChoiceCard final : public TapFrame {
 public:
  ChoiceCard(const QString& label, const QString& description, QButtonGroup* group, std::function<void()> onChoose,
             QWidget* parent)
      : TapFrame(onChoose, parent) {
    setProperty("card", true);
    auto* row = new QHBoxLayout(this);
    radio = new QRadioButton(this);
    radio->setAccessibleName(label);
    group->addButton(radio);
    row->addWidget(radio, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    auto* title = new QLabel(label, this);
    texts->addWidget(title);
    if (!description.isEmpty()) {
      auto* sub = new QLabel(description, this);
      sub->setWordWrap(true);
      sub->setObjectName("description");
      texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    connect(radio, &QRadioButton::clicked, this, std::move(onChoose));
  }
  QRadioButton* radio;
};

}  // namespace

ZiVivazGpuSettingsView::ZiVivazGpuSettingsView(ScreenContext& context, QWidget* parent)
    : ScaffoldPage("GPU Backend for ZiVivaz", new SettingsList(), parent), context_(context) {
  setObjectName("ZiVivazGpuSettingsView");
  auto* list = static_cast<SettingsList*>(body());
  list->addNote("Choose the graphics API used to render ZiVivaz.");

  auto* backendGroup = new QButtonGroup(this);
  const std::pair<const char*, GpuBackendPreference> backends[] = {
      {"Auto", GpuBackendPreference::Auto}, {"Dx12", GpuBackendPreference::Dx12}, {"Vulkan", GpuBackendPreference::Vulkan}};
  for (const auto& [label, value] : backends) {
    auto* card = new ChoiceCard(label, {}, backendGroup, [this, v = value] { setGpuBackend(v); }, list);
    backends_[value] = card->radio;
    list->addWidget(card);
  }

  list->addHeading("DX12 shader compiler");
  list->addNote("Only used when the GPU backend is Dx12.");
  compilerGroup_ = new QWidget(list);
  auto* compilerColumn = new QVBoxLayout(compilerGroup_);
  compilerColumn->setContentsMargins(0, 0, 0, 0);
  auto* compilerButtons = new QButtonGroup(this);
  const std::tuple<const char*, const char*, Dx12CompilerPreference> compilers[] = {
      {"FXC", "Loads ZiVivaz a bit slower but compatible with all Windows.", Dx12CompilerPreference::fxc},
      {"DXC", "Loads ZiVivaz faster, but might not be compatible on all Windows.", Dx12CompilerPreference::dxc}};
  for (const auto& [label, description, value] : compilers) {
    auto* card =
        new ChoiceCard(label, description, compilerButtons, [this, v = value] { setDx12Compiler(v); }, compilerGroup_);
    compilers_[value] = card->radio;
    compilerColumn->addWidget(card);
  }
  compilerGroup_->setGraphicsEffect(new QGraphicsOpacityEffect(compilerGroup_));
  list->addWidget(compilerGroup_);

  auto* lowPowerCard = new QFrame(list);
  lowPowerCard->setProperty("card", true);
  auto* row = new QHBoxLayout(lowPowerCard);
  auto* texts = new QVBoxLayout();
  texts->addWidget(new QLabel("Use Low Power GPU for ZiVivaz", lowPowerCard));
  auto* subtitle = new QLabel(
      "If enabled and you have multiple GPUs, the lower-power GPU will be used for ZiVivaz rendering.", lowPowerCard);
  subtitle->setWordWrap(true);
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  lowPower_ = new QCheckBox(lowPowerCard);
  lowPower_->setAccessibleName("Use Low Power GPU for ZiVivaz");
  connect(lowPower_, &QCheckBox::clicked, this, [this](bool on) { setUseLowPowerGpu(on); });
  row->addWidget(lowPower_);
  list->addWidget(lowPowerCard);

  rebuild();
}

void ZiVivazGpuSettingsView::setGpuBackend(GpuBackendPreference preference) {
  context_.services.storage.setGpuBackendPreference(preference);
  rebuild();
}

void ZiVivazGpuSettingsView::setDx12Compiler(Dx12CompilerPreference preference) {
  context_.services.storage.setDx12CompilerPreference(preference);
  rebuild();
}

void ZiVivazGpuSettingsView::setUseLowPowerGpu(bool on) {
  context_.services.storage.setUseLowPowerGpu(on);
  rebuild();
}

void ZiVivazGpuSettingsView::rebuild() {
  auto& storage = context_.services.storage;
  auto backend = storage.gpuBackendPreference();
  backends_.at(backend)->setChecked(true);
  compilers_.at(storage.dx12CompilerPreference())->setChecked(true);
  lowPower_->setChecked(storage.useLowPowerGpu());
  static_cast<QGraphicsOpacityEffect*>(compilerGroup_->graphicsEffect())
      ->setOpacity(backend == GpuBackendPreference::Vulkan ? 0.55 : 1.0);
}

double ZiVivazGpuSettingsView::compilerGroupOpacity() const {
  return static_cast<QGraphicsOpacityEffect*>(compilerGroup_->graphicsEffect())->opacity();
}

}  // namespace kx::app
