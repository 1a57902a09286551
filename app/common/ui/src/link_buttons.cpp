#include "app_ui/link_buttons.hpp"

namespace kx::app {

ProductLinks ProductLinks::fromSettings(const std::function<std::optional<QString>(const QString& key)>& setting) {
  ProductLinks links;
  auto take = [&](const char* key, QString& field) {
    if (auto v = setting(key); v && !v->trimmed().isEmpty()) field = v->trimmed();
  };
  take(kDocsSiteKey, links.docsSite);
  take(kWebsiteKey, links.website);
  take(kDonationPageKey, links.donationPage);
  return links;
}

QUrl ProductLinks::docsPage(const QString& path) const {
  QString base = docsSite;
  while (base.endsWith('/')) base.chop(1);
  return QUrl(base + path);
}

LinkButton::LinkButton(const QString& label, QUrl url, DesktopLinks& links, QWidget* parent)
    : QPushButton(label, parent) {
  setProperty("outlined", true);
  connect(this, &QPushButton::clicked, this, [url = std::move(url), &links] { (void)links.openUrl(url); });
}

LinkButton* makeAppControlDocsButton(const ProductLinks& product, DesktopLinks& links, QWidget* parent) {
  return new LinkButton("Open Docs", product.gettingStarted(), links, parent);
}

LinkButton* makeContactUsButton(const ProductLinks& product, DesktopLinks& links, QWidget* parent) {
  return new LinkButton("Contact Us", product.websiteUrl(), links, parent);
}

LinkButton* makeSupportUsButton(const ProductLinks& product, DesktopLinks& links, QWidget* parent) {
  return new LinkButton("Support Us", product.donationUrl(), links, parent);
}

}  // namespace kx::app
