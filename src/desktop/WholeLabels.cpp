// Labels kept as wide as the ink of their text.
#include "desktop/WholeLabels.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace desktop {

namespace {

// What a label draws of its text: a mnemonic's "&" is not drawn, "&&" is one "&".
QString drawnText(const QLabel& label)
{
    const QString text = label.text();
    if (label.textFormat() == Qt::RichText || Qt::mightBeRichText(text))
        return {};
    QString drawn;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        drawn += text.at(i);
    }
    return drawn;
}

// Found again by its name: a class of this file has no meta-object of its own to be cast to.
const QString kInkWidthName = QStringLiteral("inkWidth");

class InkWidth : public QObject {
public:
    explicit InkWidth(QLabel& label) : QObject(&label), label_(label)
    {
        setObjectName(kInkWidthName);
        fit();
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Polish:
            fit();
            break;
        default:
            break;
        }
        return false;
    }

    void fit()
    {
        if (label_.wordWrap())
            return;
        const QString text = drawnText(label_);
        const QFontMetricsF metrics(label_.font());
        const qreal ink = std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right());
        const QMargins margins = label_.contentsMargins();
        const int width = static_cast<int>(std::ceil(ink)) + 2 * label_.margin() + margins.left() + margins.right();
        // Never narrower than before: the layout's own minimum stays what it was.
        label_.setMinimumWidth(std::max(width, label_.minimumSizeHint().width()));
    }

private:
    QLabel& label_;
};

} // namespace

void keepLabelsWhole(QWidget& window)
{
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->findChild<QObject*>(kInkWidthName, Qt::FindDirectChildrenOnly))
            continue;
        label->installEventFilter(new InkWidth(*label));
    }
}

} // namespace desktop
