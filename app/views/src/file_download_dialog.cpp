#include "app_views/file_download_dialog.hpp"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

#include "app_common/logger.hpp"

namespace kx::app {

namespace {

QNetworkAccessManager* sharedNetwork() {
  static QPointer<QNetworkAccessManager> network;
  if (!network) network = new QNetworkAccessManager(QCoreApplication::instance());
  return network;
}

/// The digest as the sources publish it: hex, perhaps after "sha256:".
bool matchesDigest(const QByteArray& data, QString expected) {
  expected = expected.trimmed();
  if (expected.startsWith("sha256:", Qt::CaseInsensitive)) expected = expected.mid(7);
  QString actual = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
  return !expected.isEmpty() && actual.compare(expected, Qt::CaseInsensitive) == 0;
}

int httpStatus(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

/// An HTTP answer other than success, or none.
std::optional<QString> statusFailure(QNetworkReply* reply) {
  int status = httpStatus(reply);
  if (status == 0 || (status >= 200 && status < 300)) return std::nullopt;
  QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  return "Download failed: HTTP " + QString::number(status) + (reason.isEmpty() ? QString() : " " + reason);
}

}  // namespace

Task<Result<QByteArray>> downloadItem(DownloadItem item, std::function<void(qint64, qint64)> progress,
                                      QNetworkAccessManager* network) {
  const QString target = QDir(item.destinationFolder).filePath(item.fileName);

  // A file already there is used only when its checksum confirms it.
  if (QFileInfo(target).isFile()) {
    QFile existing(target);
    if (item.sha256 && existing.open(QIODevice::ReadOnly)) {
      QByteArray bytes = existing.readAll();
      if (matchesDigest(bytes, *item.sha256)) co_return bytes;
      logInfo("The file " + target + " does not match its checksum, downloading it again");
    } else {
      logInfo("The file " + target + " cannot be checked, downloading it again");
    }
  }

  if (item.address.trimmed().isEmpty()) co_return fail("There is no file to download for " + item.fileName);
  QUrl url(item.address.trimmed());
  if (!url.isValid() || url.isRelative()) co_return fail("Invalid download address: " + item.address);
  if (!QDir().mkpath(item.destinationFolder)) co_return fail("Cannot create the folder " + item.destinationFolder);

  // Written beside the destination and put in its place at the end.
  auto file = std::make_unique<QSaveFile>(target);
  if (!file->open(QIODevice::WriteOnly)) co_return fail("Cannot write " + target + ": " + file->errorString());

  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = (network ? network : sharedNetwork())->get(request);
  QByteArray body;
  std::optional<QString> failure;

  auto take = [&] {
    if (failure) return;
    if (auto bad = statusFailure(reply)) {
      failure = bad;
      return;
    }
    QByteArray chunk = reply->readAll();
    if (chunk.isEmpty()) return;
    qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (body.size() + chunk.size() > FileDownloadDialog::kMaxBytes || length > FileDownloadDialog::kMaxBytes) {
      failure = "The file is too large to download";
      return;
    }
    if (file->write(chunk) != chunk.size()) {
      failure = "Cannot write " + target + ": " + file->errorString();
      return;
    }
    body.append(chunk);
    if (progress) progress(body.size(), length > 0 ? length : body.size());
  };

  Completer<void> finished;
  auto onData = QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply] {
    take();
    if (failure && reply->isRunning()) reply->abort();
  });
  // Queued, so that the download resumes from the event loop and never
  // inside the reply's own signal.
  auto onFinished = QObject::connect(
      reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(); }, Qt::QueuedConnection);
  auto replied = external(finished.task());
  co_await replied;
  QObject::disconnect(onData);
  QObject::disconnect(onFinished);
  take();
  if (!failure) failure = statusFailure(reply);
  if (!failure && reply->error() != QNetworkReply::NoError) failure = "Download failed: " + reply->errorString();
  reply->deleteLater();

  if (!failure && item.sha256 && !matchesDigest(body, *item.sha256))
    failure = "The downloaded file does not match its checksum";
  if (failure) {
    file->cancelWriting();
    co_return fail(*failure);
  }
  if (!file->commit()) co_return fail("Cannot write " + target + ": " + file->errorString());
  co_return body;
}

// --- the dialog ------------------------------------------------------------------------------

FileDownloadDialog::FileDownloadDialog(std::vector<DownloadItem> items, QWidget* parent)
    : QDialog(parent), items_(std::move(items)) {
  setObjectName("fileDownloadDialog");
  setModal(true);
  setMinimumWidth(420);
  if (!items_.empty()) {
    selected_ = items_.front();
    selectedIndex_ = 0;
  }

  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(this);
  title_->setObjectName("title");
  QFont f = title_->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  title_->setFont(f);
  layout->addWidget(title_);
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_);

  // Choice view.
  auto* choice = new QWidget(pages_);
  auto* choiceColumn = new QVBoxLayout(choice);
  choiceColumn->setContentsMargins(0, 0, 0, 0);
  choiceColumn->addWidget(new QLabel("Please Select the file you want to download:", choice));
  group_ = new QButtonGroup(this);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto* radio = new QRadioButton(items_[i].title, choice);
    radio->setObjectName("entry");
    group_->addButton(radio, static_cast<int>(i));
    choiceColumn->addWidget(radio);
    auto* subtitle = new QLabel(items_[i].subtitle, choice);
    subtitle->setContentsMargins(24, 0, 0, 6);
    choiceColumn->addWidget(subtitle);
  }
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    selectedIndex_ = static_cast<std::size_t>(id);
    selected_ = items_[*selectedIndex_];
    rebuild();
  });
  choiceError_ = new QLabel(choice);
  choiceError_->setObjectName("error");
  choiceError_->setWordWrap(true);
  choiceError_->setStyleSheet("color: #EF5350;");
  choiceColumn->addWidget(choiceError_);
  auto* choiceButtons = new QHBoxLayout();
  choiceButtons->addStretch(1);
  cancel_ = new QPushButton("Cancel", choice);
  cancel_->setProperty("outlined", true);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  download_ = new QPushButton("Download", choice);
  connect(download_, &QPushButton::clicked, this, &FileDownloadDialog::startDownload);
  choiceButtons->addWidget(cancel_);
  choiceButtons->addWidget(download_);
  choiceColumn->addLayout(choiceButtons);
  pages_->addWidget(choice);

  // Download view.
  auto* progressPage = new QWidget(pages_);
  auto* progressColumn = new QVBoxLayout(progressPage);
  progressColumn->setContentsMargins(0, 0, 0, 0);
  fileName_ = new QLabel(progressPage);
  fileName_->setWordWrap(true);
  fileName_->setMaximumHeight(fileName_->fontMetrics().lineSpacing() * 2);
  progressColumn->addWidget(fileName_);
  bar_ = new QProgressBar(progressPage);
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(8);
  progressColumn->addWidget(bar_);
  percent_ = new QLabel(progressPage);
  percent_->setObjectName("percent");
  progressColumn->addWidget(percent_);
  auto* progressButtons = new QHBoxLayout();
  progressButtons->addStretch(1);
  busy_ = new QPushButton("Downloading...", progressPage);
  busy_->setEnabled(false);
  progressButtons->addWidget(busy_);
  progressColumn->addLayout(progressButtons);
  pages_->addWidget(progressPage);

  rebuild();
}

QList<QRadioButton*> FileDownloadDialog::entries() const { return findChildren<QRadioButton*>("entry"); }

QString FileDownloadDialog::percentText(double progress) {
  return QString::number(static_cast<int>(std::lround(progress * 100))) + "%";
}

void FileDownloadDialog::rebuild() {
  // A failed download returns to the choice, with the failure shown there.
  title_->setText(downloading_ ? "Downloading" : "Download File");
  setWindowTitle(title_->text());
  pages_->setCurrentIndex(downloading_ ? 1 : 0);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto* radio = group_->button(static_cast<int>(i));
    QSignalBlocker block(radio);
    radio->setChecked(selectedIndex_ == i);
  }
  choiceError_->setText(error_.value_or(QString()));
  choiceError_->setVisible(error_.has_value());
  fileName_->setText(selected_ ? fontMetrics().elidedText(selected_->fileName, Qt::ElideRight, width() * 2) : QString());
  bar_->setValue(static_cast<int>(std::lround(progress_ * 1000)));
  percent_->setText(percentText(progress_));
}

void FileDownloadDialog::startDownload() {
  if (!selected_ || downloading_) return;
  downloading_ = true;
  error_.reset();
  progress_ = 0;
  rebuild();
  (void)run(*selected_);
}

Task<void> FileDownloadDialog::run(DownloadItem item) {
  QPointer<FileDownloadDialog> self(this);
  auto shown = [self] { return self && self->isVisible(); };
  // Named before the wait: a temporary inside the co_await expression would
  // be destroyed twice by g++ 12.
  std::function<void(qint64, qint64)> onProgress = [self, shown](qint64 received, qint64 total) {
    if (!shown()) return;
    self->progress_ = total >= 1 ? static_cast<double>(received) / static_cast<double>(total) : 0;
    self->rebuild();
  };
  auto download = downloadItem(item, onProgress);
  auto bytes = co_await download;
  if (!shown()) co_return;
  if (!bytes) {
    logError("Download of " + item.address + " failed: " + bytes.error().text());
    downloading_ = false;
    error_ = bytes.error().text();
    rebuild();
    co_return;
  }
  result_ = std::move(*bytes);
  accept();
}

Task<std::optional<QByteArray>> FileDownloadDialog::present(QWidget* parent, std::vector<DownloadItem> items) {
  auto* dialog = new FileDownloadDialog(std::move(items), parent ? parent->window() : nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  Completer<std::optional<QByteArray>> done;
  connect(dialog, &QDialog::finished, dialog, [dialog, done](int code) mutable {
    done.complete(code == QDialog::Accepted ? dialog->downloaded() : std::nullopt);
  });
  dialog->open();
  return done.task();
}

}  // namespace kx::app
