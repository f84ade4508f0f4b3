#include "PlistCheck.h"

#include <QVector>

#include <cstring>

namespace plistcheck {

namespace {

bool startsWith(const char* p, const char* end, const char* text)
{
    const size_t n = std::strlen(text);
    return size_t(end - p) >= n && std::memcmp(p, text, n) == 0;
}

const char* findText(const char* p, const char* end, const char* text)
{
    const size_t n = std::strlen(text);
    for (; size_t(end - p) >= n; ++p)
        if (std::memcmp(p, text, n) == 0)
            return p + n;
    return end;
}

bool xmlNestingWithin(const QByteArray& data, int maxDepth)
{
    const char* p = data.constData();
    const char* const end = p + data.size();
    int depth = 0;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            return true;
        if (startsWith(p, end, "<!--")) {
            p = findText(p + 4, end, "-->");
            continue;
        }
        if (startsWith(p, end, "<![CDATA[")) {
            p = findText(p + 9, end, "]]>");
            continue;
        }
        if (startsWith(p, end, "<?")) {
            p = findText(p + 2, end, "?>");
            continue;
        }
        ++p;
        const bool closing = p < end && *p == '/';
        if (closing)
            ++p;
        const char* name = p;
        while (p < end && *p != '>' && *p != '/' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            ++p;
        const size_t len = size_t(p - name);
        const bool container = (len == 5 && std::memcmp(name, "array", 5) == 0)
                               || (len == 4 && std::memcmp(name, "dict", 4) == 0);
        const char* close = static_cast<const char*>(std::memchr(p, '>', size_t(end - p)));
        if (!close)
            return true;  // an unfinished tag: the parser refuses it
        const bool empty = close > p && close[-1] == '/';
        p = close + 1;
        if (!container || empty)
            continue;
        if (closing) {
            if (depth > 0)
                --depth;
        } else if (++depth > maxDepth) {
            return false;
        }
    }
    return true;
}

bool xmlHoldsNul(const QByteArray& data)
{
    if (data.contains('\0'))
        return true;
    for (int at = data.indexOf("&#"); at >= 0; at = data.indexOf("&#", at + 2)) {
        int i = at + 2;
        if (i < data.size() && (data.at(i) == 'x' || data.at(i) == 'X'))
            ++i;
        const int digits = i;
        while (i < data.size() && data.at(i) == '0')
            ++i;
        if (i > digits && i < data.size() && data.at(i) == ';')
            return true;
    }
    return false;
}

quint64 bigEndian(const uchar* p, int bytes)
{
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The binary format: a trailer names the offset table, each object starts
// with a marker byte whose high nibble is its type and whose low nibble its
// length (0xF: an integer object with the length follows). Anything this
// walk cannot follow is refused rather than left to libplist, which reads
// some layouts (sizes beyond 8 bytes) that no real list uses.
class BinaryWalk
{
public:
    BinaryWalk(const QByteArray& data, bool checkKeys) : m_checkKeys(checkKeys)
    {
        m_base = reinterpret_cast<const uchar*>(data.constData());
        m_size = quint64(data.size());
    }

    bool acceptable(int maxDepth)
    {
        if (m_size < 8 + 32)
            return true;  // too short to hold anything: the parser refuses it
        const uchar* trailer = m_base + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_count = bigEndian(trailer + 8, 8);
        const quint64 root = bigEndian(trailer + 16, 8);
        const quint64 table = bigEndian(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || m_count == 0
            || m_count > m_size || root >= m_count || table >= m_size
            || (m_size - table) / quint64(m_offsetSize) < m_count)
            return false;
        m_table = table;
        return walk(root, maxDepth);
    }

private:
    struct Refs {
        quint64 at = 0;
        quint64 n = 0;
        quint64 keys = 0;  // the first `keys` references of a dictionary are its keys
        bool container = false;
    };

    quint64 offsetOf(quint64 index) const
    {
        return bigEndian(m_base + m_table + index * quint64(m_offsetSize), m_offsetSize);
    }

    // The length of the object at `off`; false when it cannot be read.
    bool lengthOf(quint64 off, quint64* n, quint64* at) const
    {
        *n = m_base[off] & 0x0F;
        *at = off + 1;
        if (*n != 0x0F)
            return true;
        if (*at >= m_size || (m_base[*at] >> 4) != 0x1)
            return false;
        const int bytes = 1 << (m_base[*at] & 0x0F);
        if (bytes > 8 || *at + 1 + quint64(bytes) > m_size)
            return false;
        *n = bigEndian(m_base + *at + 1, bytes);
        *at += 1 + quint64(bytes);
        return true;
    }

    bool refsOf(quint64 index, Refs* refs) const
    {
        const quint64 off = offsetOf(index);
        if (off >= m_size)
            return false;
        const int type = m_base[off] >> 4;
        *refs = Refs();
        if (type != 0xA && type != 0xC && type != 0xD)
            return true;
        quint64 n = 0, at = 0;
        if (!lengthOf(off, &n, &at) || n > m_size)
            return false;
        if (type == 0xD) {
            refs->keys = n;
            n *= 2;
        }
        if (n > m_size || at + n * quint64(m_refSize) > m_size)
            return false;
        refs->at = at;
        refs->n = n;
        refs->container = true;
        return true;
    }

    // A key that is a string holding a NUL (or not a string at all).
    bool badKey(quint64 index)
    {
        const quint64 off = offsetOf(index);
        if (off >= m_size)
            return true;
        const int type = m_base[off] >> 4;
        if (type != 0x5 && type != 0x6)
            return true;
        quint64 len = 0, from = 0;
        if (!lengthOf(off, &len, &from))
            return true;
        const quint64 unit = type == 0x6 ? 2 : 1;
        if (len > m_size || from + len * unit > m_size)
            return true;
        for (quint64 c = 0; c < len; ++c) {
            if (unit == 1 ? m_base[from + c] == 0 : (m_base[from + 2 * c] == 0 && m_base[from + 2 * c + 1] == 0))
                return true;
        }
        return false;
    }

    // Longest chain of containers from the root, walked with an explicit
    // stack; each object is measured once (and each key looked at once), and
    // a cycle is refused. The object count is bounded by the input's size,
    // so one slot each is fine.
    bool walk(quint64 root, int maxDepth)
    {
        constexpr int kUnknown = -1;
        constexpr int kOnPath = -2;
        QVector<int> height(int(m_count), kUnknown);  // containers below, themselves included
        QVector<char> keyChecked(m_checkKeys ? int(m_count) : 0, 0);
        struct Frame {
            quint64 index;
            Refs refs;
            quint64 next;
            int best;
        };
        QVector<Frame> stack;
        Refs r;
        if (!refsOf(root, &r))
            return false;
        stack.append(Frame{root, r, 0, 0});
        height[int(root)] = kOnPath;
        while (!stack.isEmpty()) {
            if (stack.size() > maxDepth)
                return false;
            Frame& f = stack.last();
            if (f.next < f.refs.n) {
                const bool isKey = f.next < f.refs.keys;
                const quint64 child = bigEndian(m_base + f.refs.at + f.next * quint64(m_refSize), m_refSize);
                ++f.next;
                if (child >= m_count)
                    return false;
                if (isKey && m_checkKeys && !keyChecked.at(int(child))) {
                    if (badKey(child))
                        return false;
                    keyChecked[int(child)] = 1;
                }
                const int known = height.at(int(child));
                if (known == kOnPath)
                    return false;  // an object that contains itself
                if (known != kUnknown) {
                    f.best = qMax(f.best, known);
                    if (stack.size() + f.best > maxDepth)
                        return false;
                    continue;
                }
                Refs cr;
                if (!refsOf(child, &cr))
                    return false;
                if (cr.n == 0) {
                    // A scalar, or an empty container (one level).
                    const int h = cr.container ? 1 : 0;
                    height[int(child)] = h;
                    f.best = qMax(f.best, h);
                    continue;
                }
                height[int(child)] = kOnPath;
                stack.append(Frame{child, cr, 0, 0});
                continue;
            }
            const int h = f.best + 1;
            height[int(f.index)] = h;
            stack.removeLast();
            if (!stack.isEmpty())
                stack.last().best = qMax(stack.last().best, h);
        }
        return height.at(int(root)) <= maxDepth;
    }

    const uchar* m_base = nullptr;
    quint64 m_size = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_table = 0;
    bool m_checkKeys = false;
};

} // namespace

bool nestingWithin(const QByteArray& data, int maxDepth)
{
    if (data.startsWith("bplist"))
        return BinaryWalk(data, false).acceptable(maxDepth);
    return xmlNestingWithin(data, maxDepth);
}

bool safeToParse(const QByteArray& data, int maxDepth)
{
    if (data.startsWith("bplist"))
        return BinaryWalk(data, true).acceptable(maxDepth);
    return xmlNestingWithin(data, maxDepth) && !xmlHoldsNul(data);
}

} // namespace plistcheck
