// Larkwave's own help window.
#include "desktop/HelpWindow.h"

#include "desktop/WindowState.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace desktop {

QString helpStyleSheet(const QPalette& palette)
{
    const QString shade = palette.color(QPalette::AlternateBase).name();
    const QString rule = palette.color(QPalette::Mid).name();
    return QStringLiteral("pre { background-color: %1; } kbd { background-color: %1; border-color: %2; }"
                          " td, th { border-color: %2; } a { color: %3; }")
        .arg(shade, rule, palette.color(QPalette::Link).name());
}

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), notice_(new QLabel(this)), browser_(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(tr("Larkwave Help"));
    // Wide enough for larkwave-cli's option table on one line each, where the screen allows it.
    if (const QScreen* screen = this->screen())
        resize(firstSize(QSize(900, 700), screen->availableGeometry().size()));
    else
        resize(900, 700);

    notice_->setObjectName(QStringLiteral("helpNotice"));
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->setFrameShape(QFrame::StyledPanel);
    notice_->setMargin(6);
    notice_->hide();

    browser_->setObjectName(QStringLiteral("helpBrowser"));
    // Links within the manual stay here; addresses outside it go to the desktop's browser.
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        if (link.isLocalFile() || link.isRelative())
            browser_->setSource(browser_->source().resolved(link));
        else
            QDesktopServices::openUrl(link);
    });

    applyPalette();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(notice_);
    layout->addWidget(browser_);

    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void HelpWindow::showPage(const QUrl& page, const QString& notice)
{
    notice_->setText(notice);
    notice_->setVisible(!notice.isEmpty());
    browser_->setSearchPaths({QFileInfo(page.toLocalFile()).absolutePath()});
    browser_->setSource(page);
    show();
    raise();
    activateWindow();
}

void HelpWindow::applyPalette()
{
    // The window's own palette: the browser inside it hears of a change only after the window.
    browser_->document()->setDefaultStyleSheet(helpStyleSheet(palette()));
}

void HelpWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The desktop turned dark or light: the page is laid out again in the new colours.
    if (event->type() == QEvent::PaletteChange) {
        applyPalette();
        if (!browser_->source().isEmpty())
            browser_->reload();
    }
}

QString HelpWindow::notice() const
{
    return notice_->isHidden() ? QString() : notice_->text();
}

} // namespace desktop
