#pragma once
// Label that can force line breaks into words too wide for a given width
// (long file names and paths without blanks).

#include <QLabel>

class CustomLabel : public QLabel {
    Q_OBJECT
public:
    explicit CustomLabel(QWidget* parent = nullptr);
    ~CustomLabel() override;

    // Latin-1 text with width > 20: every word wider than width - 20 pixels
    // gets one line feed; other text is set unchanged.
    void setTextForWidth(int width, const QString& text);
};

// The word-breaking walk on its own (limit in pixels, measured with fm).
QString breakWideWords(const QString& text, int limit, const QFontMetrics& fm);
