#pragma once
// Progress bar that the skin can draw from a groove and a chunk picture
// (stretched with fixed borders); the percentage text switches from the low
// to the high colour past half way, in picture and in style mode.
//
// Skin properties (strings):
//   progressPixmap  "groove,chunk"              picture specifications
//   progressMargin  "top,right,bottom,left"     borders in pixels
//   textColor       "low*high"                  text colours

#include <QColor>
#include <QPixmap>
#include <QProgressBar>

class CustomProgressBar : public QProgressBar {
    Q_OBJECT
    Q_PROPERTY(QString progressPixmap READ progressPixmap WRITE setProgressPixmap)
    Q_PROPERTY(QString progressMargin READ progressMargin WRITE setProgressMargin)
    Q_PROPERTY(QString textColor READ textColor WRITE setTextColor)
public:
    explicit CustomProgressBar(QWidget* parent = nullptr);
    ~CustomProgressBar() override;

    QString progressPixmap() const { return m_pixmapSpec; }
    void setProgressPixmap(const QString& spec);
    QString progressMargin() const { return m_marginSpec; }
    void setProgressMargin(const QString& spec);
    QString textColor() const { return m_colorSpec; }
    void setTextColor(const QString& spec);

    QColor lowTextColor() const { return m_lowColor; }
    QColor highTextColor() const { return m_highColor; }
    // Left, top, right, bottom.
    QMargins pictureMargins() const { return QMargins(m_left, m_top, m_right, m_bottom); }
    bool isPictureMode() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor colorForValue() const;

    QPixmap m_groove;
    QPixmap m_chunk;
    int m_left = 0;
    int m_top = 0;
    int m_right = -1;
    int m_bottom = -1;
    QString m_pixmapSpec;
    QString m_marginSpec;
    QString m_colorSpec;
    QColor m_lowColor{QStringLiteral("#466cb7")};
    QColor m_highColor{QStringLiteral("#ffffff")};
};
