#include "splash/app_info_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_ui/app_container.hpp"
#include "app_ui/link_buttons.hpp"
#include "app_ui/navigator.hpp"
#include "app_ui/update_view.hpp"
#include "home/home_view.hpp"

namespace kx::app {

AppInfoView::AppInfoView(ScreenContext& context, QWidget* parent) : QWidget(parent) {
  setObjectName("AppInfoView");
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setAlignment(Qt::AlignHCenter);
  auto* text = new QLabel("Check the docs for app setup instructions", body);
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
  auto* docs = makeAppControlDocsButton(context.product, context.links, body);
  auto* next = new QPushButton("Continue", body);
  for (auto* b : {static_cast<QPushButton*>(docs), next}) {
    b->setMaximumWidth(400);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(b, 0, Qt::AlignHCenter);
  }
  connect(next, &QPushButton::clicked, this, [this, &context] {
    AppRouter::go(Navigator::of(this), [&context] { return new HomeView(context); }, true);
  });

  auto* bottom = new QWidget();
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(makeSupportUsButton(context.product, context.links, bottom));
  row->addWidget(makeContactUsButton(context.product, context.links, bottom));
  row->addWidget(new CheckUpdateButton(context.services.updates, bottom));

  AppContainer::Options options;
  options.bottomTrailing = bottom;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new AppContainer(body, context.appVersion(), options, this));
}

}  // namespace kx::app
