#include "JxPlaceholderHint.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

// How much of the text colour a hint keeps (the rest is the background):
// dim enough to tell from typed text at a glance, strong enough to read.
const double kTextShare = 0.55;

QColor blend(const QColor& text, const QColor& back, double share)
{
    const auto mix = [share](int a, int b) { return qRound(a * share + b * (1.0 - share)); };
    return QColor(mix(text.red(), back.red()), mix(text.green(), back.green()), mix(text.blue(), back.blue()));
}

bool hasPlaceholder(QObject* o)
{
    return qobject_cast<QLineEdit*>(o) || qobject_cast<QPlainTextEdit*>(o) || qobject_cast<QTextEdit*>(o);
}

// Looks at the events after which a field's palette may have been set by
// the style sheet: its first polish, a style (skin) change and a palette
// change. Setting the hint is itself a palette change, after which the
// colour is already right, so nothing repeats.
class HintFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
            if (hasPlaceholder(o))
                setHint(static_cast<QWidget*>(o));
            break;
        default:
            break;
        }
        return false;
    }

private:
    static void setHint(QWidget* w)
    {
        QPalette p = w->palette();
        const QColor hint = JxPlaceholderHint::hintFor(p);
        bool same = true;
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            same = same && p.color(g, QPalette::PlaceholderText) == hint;
        if (same)
            return;
        p.setColor(QPalette::PlaceholderText, hint);
        w->setPalette(p);
    }
};

} // namespace

namespace JxPlaceholderHint {

QColor hintFor(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    QColor back = palette.color(QPalette::Active, QPalette::Base);
    // A see-through field shows what lies behind it.
    if (back.alpha() < 255)
        back = palette.color(QPalette::Active, QPalette::Window);
    return blend(text, back, kTextShare);
}

void install()
{
    static QPointer<QObject> filter;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (filter || !app)
        return;
    filter = new HintFilter(app);
    app->installEventFilter(filter);
}

} // namespace JxPlaceholderHint
