/*
 * Cuts the output of idevicerestore into lines and turns the ones it recognises into progress
 * markers. feed() keeps an incomplete line in m_pending, so a line may arrive in pieces over
 * several calls; complete lines go to translateLine, which uses enterPhase and percent. Those two
 * share m_phase and m_lastPercent, so percentages neither repeat nor fall within a phase. Lines
 * other than progress bars are also kept in m_text until takeText() fetches them. finish() belongs
 * after the last feed(), to translate a final line that has no line ending.
 */
#include "IdeviceRestoreTranslator.h"

#include <QRegularExpression>

namespace {
// Steps before the filesystem is sent, in the order idevicerestore reaches
// them, with the share of the preparation they stand for.
struct Milestone {
    const char* text;
    int percent;
};
const Milestone kMilestones[] = {
    {"Found device in", 5},
    {"Identified device as", 8},
    {"Extracting BuildManifest", 10},
    {"Product Version", 12},
    {"Getting ApNonce", 20},
    {"Trying to fetch new SHSH blob", 25},
    {"Received SHSH blobs", 30},
    {"Sending iBSS", 40},
    {"Sending iBEC", 50},
    {"Waiting for device", 60},
    {"Sending RestoreRamDisk", 65},
    {"Sending KernelCache", 70},
    {"is now connected in restore mode", 85},
    {"Connected to com.apple.mobile.restored", 90},
    {"About to send RootTicket", 95},
};

// Operations of the device whose code names one of the program's phases.
int phaseOfOperation(int code)
{
    switch (code) {
    case 13: // restoring image
        return 13;
    case 14: // verifying restore
        return 14;
    case 18: // flashing firmware
    case 19: // updating baseband
        return 18;
    default:
        return -1;
    }
}

// For example, phase 13 at 45 percent gives "op:13:45 " and a newline.
QByteArray marker(int phase, int pct)
{
    return "op:" + QByteArray::number(phase) + ':' + QByteArray::number(pct) + " \n";
}
} // namespace

QList<QByteArray> IdeviceRestoreTranslator::feed(const QByteArray& bytes)
{
    QList<QByteArray> out;
    for (const char c : bytes) {
        if (c == '\n' || c == '\r') {
            if (!m_dropping)
                out += translateLine(m_pending);
            m_pending.clear();
            m_dropping = false;
            continue;
        }
        if (m_dropping)
            continue;
        // A line longer than kMaxLine is discarded whole: its start is cleared here and the rest
        // is ignored up to the next line end, which keeps m_pending bounded.
        if (m_pending.size() >= kMaxLine) {
            m_pending.clear();
            m_dropping = true;
            continue;
        }
        m_pending.append(c);
    }
    return out;
}

QList<QByteArray> IdeviceRestoreTranslator::finish()
{
    QList<QByteArray> out;
    if (!m_dropping && !m_pending.isEmpty())
        out = translateLine(m_pending);
    m_pending.clear();
    m_dropping = false;
    return out;
}

QList<QByteArray> IdeviceRestoreTranslator::enterPhase(int phase)
{
    // Phases only go forward (0, 13, 14, 18): a late line of an earlier
    // phase does not take the markers back.
    if (phase <= m_phase)
        return {};
    m_phase = phase;
    // Below zero, so that the 0 percent marker of the new phase passes the check in percent().
    m_lastPercent = -1;
    return percent(phase, 0);
}

QList<QByteArray> IdeviceRestoreTranslator::percent(int phase, int pct)
{
    pct = qBound(0, pct, 100);
    if (phase != m_phase || pct <= m_lastPercent)
        return {};
    m_lastPercent = pct;
    return {marker(phase, pct)};
}

QList<QByteArray> IdeviceRestoreTranslator::translateLine(const QByteArray& raw)
{
    const QByteArray line = raw.trimmed();
    if (line.isEmpty())
        return {};

    // A progress bar: "[=====     ] 45.0%". It measures the phase at hand;
    // bars while preparing measure single uploads, not the preparation.
    static const QRegularExpression bar(QStringLiteral("^\\[[= ]*\\]\\s*(\\d{1,3})(?:\\.\\d+)?%$"));
    // Only the whole number is captured: "45.9%" is reported as 45.
    const QRegularExpressionMatch bm = bar.match(QString::fromLatin1(line));
    if (bm.hasMatch()) {
        if (m_phase == 0)
            return {};
        return percent(m_phase, bm.captured(1).toInt());
    }
    // The size is checked before appending, so the text can pass kMaxText by one line. Once it is
    // full, further lines are still translated but no longer kept.
    if (m_text.size() < kMaxText)
        m_text += line + '\n';

    if (line.startsWith("Status: ")) {
        if (line == "Status: Restore Finished") {
            m_finished = true;
            return {QByteArrayLiteral("Successful\n")};
        }
        // A later status or ERROR line replaces this one, so the last failure is what gets
        // reported.
        m_lastFailure = QString::fromUtf8(line);
        return {};
    }
    if (line.startsWith("ERROR") || line.startsWith("Unhandled")) {
        if (line.startsWith("ERROR"))
            m_lastFailure = QString::fromUtf8(line);
        return {};
    }

    if (line.contains("About to send filesystem") || line.contains("Sending filesystem now")
        || line.contains("Validating the filesystem"))
        return enterPhase(13);
    if (line.contains("Done sending filesystem")) {
        // Coming from phase 0 this gives two markers, 0 and 100 percent; if phase 14 has already
        // begun, both calls give nothing.
        QList<QByteArray> out = enterPhase(13);
        return out + percent(13, 100);
    }

    // The device's operations: "Verifying restore (14)".
    static const QRegularExpression operation(QStringLiteral("^[A-Za-z][^()]* \\((\\d{1,3})\\)$"));
    const QRegularExpressionMatch om = operation.match(QString::fromLatin1(line));
    if (om.hasMatch() || line.contains("VERIFY")) {
        const int code = om.hasMatch() ? om.captured(1).toInt() : 14;
        const int phase = line.contains("VERIFY") ? 14 : phaseOfOperation(code);
        if (phase > 0)
            return enterPhase(phase);
        // A code without a phase of its own, say 29, gives "op:29 " with no percentage and leaves
        // the current phase as it is.
        if (code > 0 && code < 100)
            return {"op:" + QByteArray::number(code) + " \n"};
        return {};
    }

    if (m_phase == 0) {
        // The first matching text decides. A step seen again gives no marker: after 40 percent, a
        // new "Found device in" (5) is dropped by percent().
        for (const Milestone& m : kMilestones)
            if (line.contains(m.text))
                return percent(0, m.percent);
    }
    return {};
}

QByteArray IdeviceRestoreTranslator::takeText()
{
    // The swap leaves m_text empty, so text is handed out once and there is room for new lines.
    QByteArray t;
    t.swap(m_text);
    return t;
}
