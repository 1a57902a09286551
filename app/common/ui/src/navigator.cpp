#include "app_ui/navigator.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>

#include <algorithm>

namespace kx::app {

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
  setObjectName("rootNavigator");
  qApp->installEventFilter(this);
}

Navigator::~Navigator() {
  auto entries = std::move(stack_);
  stack_.clear();
  for (auto& e : entries) e.done.complete(std::nullopt);
}

Navigator* Navigator::of(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* n = qobject_cast<Navigator*>(w)) return n;
  return nullptr;
}

QWidget* Navigator::currentPage() const { return stack_.empty() ? nullptr : stack_.back().page.data(); }

QWidget* Navigator::pageOf(const QWidget* widget) const {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    for (const auto& e : stack_)
      if (e.page == w) return e.page;
  return nullptr;
}

bool Navigator::canGoBackFrom(const QWidget* page) const {
  return page && !stack_.empty() && stack_.front().page != page && contains(page);
}

bool Navigator::goBack() {
  QWidget* page = currentPage();
  if (!canGoBackFrom(page)) return false;
  for (auto* back : page->findChildren<QAbstractButton*>("backButton")) {
    if (back->isVisibleTo(page) && back->isEnabled()) {
      back->click();
      return true;
    }
  }
  remove(page);
  return true;
}

namespace {
bool isAltLeft(const QKeyEvent& event) {
  return event.key() == Qt::Key_Left && (event.modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
}
}  // namespace

void Navigator::keyPressEvent(QKeyEvent* event) {
  // Keys reach the navigator only when no widget of the page took them.
  const bool esc = event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if ((esc || isAltLeft(*event) || event->key() == Qt::Key_Back) && goBack()) return event->accept();
  QStackedWidget::keyPressEvent(event);
}

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
  // Buttons take the arrow keys, whatever the modifiers, to move the focus:
  // on a button of the shown page Alt+Left is the way back all the same.
  if (event->type() == QEvent::KeyPress && isAltLeft(*static_cast<QKeyEvent*>(event))) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    QWidget* page = currentPage();
    if (button && page && page->isAncestorOf(button) && goBack()) return true;
  }
  return QStackedWidget::eventFilter(watched, event);
}

void Navigator::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::BackButton && goBack()) return event->accept();
  QStackedWidget::mousePressEvent(event);
}

bool Navigator::contains(const QWidget* page) const {
  return page && std::any_of(stack_.begin(), stack_.end(), [&](const Entry& e) { return e.page == page; });
}

bool isMounted(const QWidget* page) {
  if (!page) return false;
  auto* navigator = Navigator::of(const_cast<QWidget*>(page));
  return navigator && navigator->contains(page);
}

void Navigator::show(QWidget* page, bool withAnimation) {
  lastAnimated_ = withAnimation;
  addWidget(page);
  setCurrentWidget(page);
  if (withAnimation) {
    auto* effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", page);
    fade->setDuration(250);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }
  keepKeysOnThePage();
}

void Navigator::keepKeysOnThePage() {
  // Keys go to the focused widget and up from there: focus left on a page
  // that is no longer shown, or on none, would keep Esc from the navigator.
  QWidget* page = currentPage();
  QWidget* focus = QApplication::focusWidget();
  const bool elsewhere = focus && focus->window() != window();
  if (page && !elsewhere && (!focus || !page->isAncestorOf(focus))) setFocus(Qt::OtherFocusReason);
}

void Navigator::release(Entry entry, Outcome result) {
  if (entry.page) {
    removeWidget(entry.page);
    entry.page->deleteLater();
  }
  entry.done.complete(std::move(result));
}

Task<Navigator::Outcome> Navigator::push(QWidget* page, bool withAnimation) {
  Entry e{page, {}};
  auto done = e.done.task();
  stack_.push_back(e);
  show(page, withAnimation);
  emit stackChanged();
  return done;
}

void Navigator::go(QWidget* page, bool withAnimation) {
  auto old = std::move(stack_);
  stack_.clear();
  stack_.push_back(Entry{page, {}});
  show(page, withAnimation);
  for (auto& e : old) release(e, std::nullopt);
  emit stackChanged();
}

void Navigator::pop(Outcome result) {
  if (stack_.empty()) return;
  remove(stack_.back().page, std::move(result));
}

void Navigator::remove(QWidget* page, Outcome result) {
  auto it = std::find_if(stack_.begin(), stack_.end(), [&](const Entry& e) { return e.page == page; });
  if (it == stack_.end()) return;
  Entry e = *it;
  stack_.erase(it);
  if (auto* top = currentPage()) setCurrentWidget(top);
  release(e, std::move(result));
  keepKeysOnThePage();
  emit stackChanged();
}

QPointer<Navigator>& AppRouter::navigatorKey() {
  static QPointer<Navigator> key;
  return key;
}

Navigator* AppRouter::context() {
  auto* n = navigatorKey().data();
  return n && n->depth() > 0 ? n : nullptr;
}

void AppRouter::go(Navigator* context, const Navigator::Builder& builder, bool withAnimation) {
  if (context) context->go(builder(), withAnimation);
}

Task<Navigator::Outcome> AppRouter::push(Navigator* context, const Navigator::Builder& builder) {
  if (!context) return Task<Navigator::Outcome>::ready(std::nullopt);
  return context->push(builder(), true);
}

}  // namespace kx::app
