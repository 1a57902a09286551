#pragma once
// The product's three web pages and the outlined buttons that open them in
// the user's browser: "Open Docs" (the documentation's getting-started
// page), "Contact Us" (the maker's home page) and "Support Us" (the maker's
// donation page).
//
// The addresses are settings ("docsSiteUrl", "websiteUrl",
// "donationPageUrl"); without them the product's own addresses are used.

#include <QPushButton>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "app_ui/desktop.hpp"

namespace kx::app {

struct ProductLinks {
  static constexpr const char* kDocsSiteKey = "docsSiteUrl";
  static constexpr const char* kWebsiteKey = "websiteUrl";
  static constexpr const char* kDonationPageKey = "donationPageUrl";

  QString docsSite = "https://docs.kelmoxr.io";
  QString website = "https://kelmoxr.io";
  QString donationPage = "https://buymeacoffee.com/kelmoxr";

  /// The addresses the settings name, the defaults for the others.
  static ProductLinks fromSettings(const std::function<std::optional<QString>(const QString& key)>& setting);

  /// A page of the documentation site ("/docs/getting-started/").
  QUrl docsPage(const QString& path) const;
  QUrl gettingStarted() const { return docsPage("/docs/getting-started/"); }
  QUrl websiteUrl() const { return QUrl(website); }
  QUrl donationUrl() const { return QUrl(donationPage); }
};

/// An outlined button that opens `url`; failures to open are not reported.
class LinkButton : public QPushButton {
  Q_OBJECT
 public:
  LinkButton(const QString& label, QUrl url, DesktopLinks& links, QWidget* parent = nullptr);
};

/// "Open Docs": the getting-started page.
LinkButton* makeAppControlDocsButton(const ProductLinks& product, DesktopLinks& links, QWidget* parent = nullptr);
/// "Contact Us": the maker's home page.
LinkButton* makeContactUsButton(const ProductLinks& product, DesktopLinks& links, QWidget* parent = nullptr);
/// "Support Us": the donation page.
LinkButton* makeSupportUsButton(const ProductLinks& product, DesktopLinks& links, QWidget* parent = nullptr);

}  // namespace kx::app
