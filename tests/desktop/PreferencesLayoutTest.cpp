// The preferences window laid out at the scale the test runs at (QT_SCALE_FACTOR, on a screen
// of 1000 × 1000 of its own pixels, or of 500 × 500 at a scale of 2): every text fits the widget
// that shows it, in every state its texts take, the window fits the screen (its contents scroll
// where they cannot) and shrinks back when a long text goes.
#include "GuiTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>

#include <cmath>

namespace {

// What a label shows of its text: a mnemonic's "&" is not drawn, "&&" is one "&".
QString shownText(const QString& text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

// The width a line of text takes, its last glyph's overhang included.
int neededWidth(const QFont& font, const QString& line)
{
    const QFontMetricsF metrics(font);
    return static_cast<int>(std::ceil(std::max(metrics.horizontalAdvance(line), metrics.boundingRect(line).right())));
}

// Every text of window that does not fit where it is shown, as "what: why".
QStringList cutTexts(const QWidget& window)
{
    QStringList cut;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty())
            continue;
        const QRect room = label->contentsRect();
        const QString text = shownText(label->text());
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (label->height() < needed)
                cut << QStringLiteral("\"%1\": %2 px high of %3").arg(text.left(40)).arg(label->height()).arg(needed);
            continue;
        }
        const int width = neededWidth(label->font(), text);
        if (room.width() < width || room.height() < QFontMetricsF(label->font()).height())
            cut << QStringLiteral("\"%1\": %2×%3 for %4").arg(text).arg(room.width()).arg(room.height()).arg(width);
    }
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty())
            continue;
        const QSize wanted = button->minimumSizeHint().expandedTo(button->sizeHint());
        if (button->width() < wanted.width() || button->height() < wanted.height())
            cut << QStringLiteral("\"%1\": %2×%3 for %4×%5")
                       .arg(shownText(button->text()))
                       .arg(button->width())
                       .arg(button->height())
                       .arg(wanted.width())
                       .arg(wanted.height());
    }
    for (const QGroupBox* box : window.findChildren<QGroupBox*>()) {
        if (box->isVisibleTo(&window) && box->width() < neededWidth(box->font(), box->title()))
            cut << QStringLiteral("\"%1\": %2 wide").arg(box->title()).arg(box->width());
    }
    return cut;
}

class PreferencesLayoutTest : public test::WindowTest {
protected:
    QDialog& preferences() const { return layout->preferencesWindow(); }

    void showPreferences()
    {
        preferences().show();
        test::drainEvents();
    }

    void chooseLayout(int index)
    {
        QComboBox& box = child<QComboBox>("cbbOutputLayout");
        box.setCurrentIndex(index);
        emit box.activated(index);
        settle();
    }

    void typeTemplate(const QString& text)
    {
        QLineEdit& edit = child<QLineEdit>("editOutputTemplate");
        edit.setText(text);
        emit edit.textEdited(text);
        settle();
    }

    void settle()
    {
        test::drainEvents();
        test::spinEventLoop(50);
    }

    void expectEverythingFits(const char* state)
    {
        SCOPED_TRACE(state);
        EXPECT_EQ(cutTexts(preferences()).join(QStringLiteral("; ")).toStdString(), "");
        const QRect screen = preferences().screen()->availableGeometry();
        EXPECT_LE(preferences().height(), screen.height()) << "the window is taller than the screen";
        EXPECT_LE(preferences().width(), screen.width()) << "the window is wider than the screen";
        // Neither short of what its texts need nor taller: a text that went leaves no gap.
        EXPECT_EQ(preferences().size(), preferences().layout()->totalSizeHint());
        const QScrollArea* area = preferences().findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        if (area->verticalScrollBar()->isVisible())
            EXPECT_GE(preferences().height(), screen.height() * 8 / 10) << "scrolls only when the screen is too short";
        else
            EXPECT_LE(area->widget()->height(), area->viewport()->height()) << "every part in view";
        const QWidget& buttons = child<QDialogButtonBox>("buttonBox");
        EXPECT_TRUE(preferences().rect().contains(QRect(buttons.mapTo(&preferences(), QPoint()), buttons.size())))
            << "Close in view";
    }
};

TEST_F(PreferencesLayoutTest, EveryTextFitsInEveryStateAndTheWindowShrinksBack)
{
    const int screenHeight = preferences().screen()->availableGeometry().height();
    ASSERT_TRUE(screenHeight == 1000 || screenHeight == 500) << "the screens the test is meant for";
    showPreferences();
    expectEverythingFits("as it opens");
    const int height = preferences().height();

    chooseLayout(2);
    expectEverythingFits("the layout from tags");
    typeTemplate(QStringLiteral("{artist} x {tit}"));
    expectEverythingFits("a template with an unknown field");
    if (screenHeight == 500)
        EXPECT_TRUE(preferences().findChild<QScrollArea*>()->verticalScrollBar()->isVisible()) << "taller than the screen";
    typeTemplate(QStringLiteral("{artist} x {title"));
    expectEverythingFits("a template with a brace left open");

    // The preview of a row with a long path, deep in a tree.
    const QString deep = env.root() + "/media/" + QString("A Rather Long Folder Name/").repeated(6) + "01 A Song.wav";
    test::generateAudio(deep, 1);
    controller().AddSourceFiles({env.root() + "/media"}, false);
    typeTemplate(QStringLiteral("{folder}/{name}"));
    ASSERT_TRUE(test::waitUntil([&] { return child<QLabel>("labelLayoutPreview").text().contains("A Rather Long"); }));
    settle();
    expectEverythingFits("a long path in the preview");

    chooseLayout(0);
    expectEverythingFits("back to one folder");
    controller().arrayData.clear();
    layout->tableView().reloadData();
    preferences().hide();
    showPreferences();
    EXPECT_LE(preferences().height(), height) << "the window shrinks back once the long texts are gone";
}

TEST_F(PreferencesLayoutTest, EveryTextOfTheMainWindowFits)
{
    EXPECT_EQ(cutTexts(mainWindow()).join(QStringLiteral("; ")).toStdString(), "");
    choose("cbbCbrVbr", "CBR");
    test::drainEvents();
    EXPECT_EQ(cutTexts(mainWindow()).join(QStringLiteral("; ")).toStdString(), "") << "with the caption Bitrate";
}

TEST_F(PreferencesLayoutTest, TooltipsWrapRatherThanRunAcrossTheScreen)
{
    const QFontMetrics metrics(QToolTip::font());
    for (const QWidget* widget : preferences().findChildren<QWidget*>()) {
        const QString tip = widget->toolTip();
        if (tip.isEmpty() || Qt::mightBeRichText(tip))
            continue; // a rich tooltip wraps at its own width
        EXPECT_LE(metrics.horizontalAdvance(tip), 600) << widget->objectName().toStdString() << ": " << tip.toStdString();
    }
}

} // namespace
