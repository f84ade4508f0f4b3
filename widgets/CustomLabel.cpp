/*
 * Inserts one line feed into each over-wide word and hands the result to QLabel, which then shows
 * it on several lines. The walk measures with the label's current font, so the font must be set
 * before the text.
 */
#include "CustomLabel.h"

#include <QFontMetrics>

namespace {
bool isSeparator(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char(' ');
}

bool isLatin1(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() > 255)
            return false;
    }
    return true;
}
} // namespace

QString breakWideWords(const QString& input, int limit, const QFontMetrics& fm)
{
    QString text = input;
    // Index where the previous word ended; the next word starts at p + 1.
    int p = -1;
    for (int i = 0; i < text.size() - 1; ++i) {
        QString word;
        if (i == text.size() - 2)
            word = text.mid(p + 1);
        else if (isSeparator(text.at(i)) && !isSeparator(text.at(i + 1)))
            word = text.mid(p + 1, i - 1 - p);
        else
            continue;
        if (!word.isEmpty() && word.size() > 2 && fm.horizontalAdvance(word) > limit) {
            // k grows to the first prefix that reaches the limit, and the break goes two
            // characters earlier. Starting at 3 keeps at least one character before it.
            int k = 3;
            while (k < word.size() && fm.horizontalAdvance(word.left(k)) < limit)
                ++k;
            // One break per word: the rest of the word stays on the next line.
            text.insert(p + 1 + k - 2, QLatin1Char('\n'));
        }
        p = i;
    }
    return text;
}

CustomLabel::CustomLabel(QWidget* parent)
    : QLabel(parent)
{
}

CustomLabel::~CustomLabel() = default;

void CustomLabel::setTextForWidth(int width, const QString& text)
{
    if (isLatin1(text) && width - 20 > 0)
        setText(breakWideWords(text, width - 20, fontMetrics()));
    else
        setText(text);
}
