// The splash screen shown while the program starts. Arguments come in
// flag/value pairs, each value base64 of UTF-8 text: -l language, -m1..-m4
// progress messages (HTML), -c copyright line, -v version line, -f font.
// It shows them until it is killed.

#include "ResourcePaths.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {
// A missing file or key gives the built-in name; a key that is present but empty gives an empty
// title.
QString productName()
{
    QSettings ini(resourcepaths::resourcesPath() + QStringLiteral("/product.ini"), QSettings::IniFormat);
    // Must come before the first read, or Qt decodes the file as Latin-1 and garbles other
    // letters.
    ini.setIniCodec("UTF-8");
    return ini.value(QStringLiteral("Product/name"), QStringLiteral("Velmor iOS Toolkit")).toString();
}

// The constructor builds the labels and gathers the messages into m_steps; a timer then advances
// m_step, and showStep() puts that message into the one label they share.
class Splash : public QWidget {
public:
    explicit Splash(const QHash<QString, QString>& v)
        : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , m_values(v)
    {
        setFixedSize(480, 280);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(28, 28, 28, 20);
        // The label renders rich text, so the name is escaped to keep a "<" or "&" in it from
        // being read as markup.
        auto* title = new QLabel(QStringLiteral("<span style='font-size:22pt; color:#FFFFFF'>%1</span>")
                                     .arg(productName().toHtmlEscaped()),
                                 this);
        lay->addWidget(title);
        lay->addStretch(1);
        m_message = new QLabel(this);
        lay->addWidget(m_message);
        auto* version = new QLabel(v.value(QStringLiteral("-v")), this);
        lay->addWidget(version);
        auto* copyright = new QLabel(v.value(QStringLiteral("-c")), this);
        lay->addWidget(copyright);
        // Step through the progress messages while the program loads.
        const QStringList keys{QStringLiteral("-m1"), QStringLiteral("-m2"), QStringLiteral("-m3"), QStringLiteral("-m4")};
        // Messages that were not passed are skipped: with only -m1 and -m3 there are two steps and
        // no blank one between them.
        for (const QString& k : keys) {
            if (v.contains(k))
                m_steps << v.value(k);
        }
        showStep();
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            // Stops at the last message instead of starting again: with four, the last appears
            // after 3 x 700 ms = 2.1 s and stays.
            if (m_step + 1 < m_steps.size()) {
                ++m_step;
                showStep();
            }
        });
        timer->start(700);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(0x1d, 0x4e, 0x89));
        g.setColorAt(1, QColor(0x0b, 0x25, 0x45));
        p.fillRect(rect(), g);
    }

private:
    void showStep()
    {
        // With no messages the list is empty and at(0) would be out of range; the label then stays
        // blank.
        if (m_step < m_steps.size())
            m_message->setText(m_steps.at(m_step));
    }
    QHash<QString, QString> m_values;
    QLabel* m_message;
    QStringList m_steps;
    int m_step = 0;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QHash<QString, QString> values;
    const QStringList args = app.arguments();
    // Starts after the program's name. A last flag without a value is ignored, and a flag given
    // twice keeps the later value.
    for (int i = 1; i + 1 < args.size(); i += 2)
        values.insert(args.at(i), QString::fromUtf8(QByteArray::fromBase64(args.at(i + 1).toLatin1())));
    if (values.contains(QStringLiteral("-f")) && !values.value(QStringLiteral("-f")).isEmpty())
        app.setFont(QFont(values.value(QStringLiteral("-f"))));
    Splash s(values);
    // Centres the window in the area that panels leave free: its top left corner goes 240 left of
    // and 140 above the middle.
    if (const QScreen* scr = app.primaryScreen())
        s.move(scr->availableGeometry().center() - QPoint(s.width() / 2, s.height() / 2));
    s.show();
    return app.exec();
}
