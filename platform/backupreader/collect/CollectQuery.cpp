// Row reading over the SQLite library for the collectors.

#include "Collector.h"

#include <QByteArray>

#include <sqlite3.h>

#include <utility>

namespace Collect {

// ------------------------------------------------------------------ SqlValue
//
// A column is only ever read with the accessor of its own storage class, so
// SQLite never converts it in place and sqlite3_column_type() stays
// meaningful for later calls on the same column.

int SqlValue::type() const
{
    // SQLite's own type codes run from 1 to 5, so 0 is free to mean that there is no statement to
    // read from; the switches below rely on it.
    return m_stmt ? sqlite3_column_type(m_stmt, m_column) : 0;
}

// A column holding SQL NULL is still valid, it is only null; validSeconds() therefore asks
// isNull() as well.
bool SqlValue::isValid() const
{
    return m_variant ? m_variant->isValid() : m_stmt != nullptr;
}

// This and toString() or toByteArray() call each other, but never in a circle: text and blobs are
// read directly there, and only the other storage classes come back here.
QVariant SqlValue::toVariant() const
{
    if (m_variant)
        return *m_variant;
    switch (type()) {
    case 0:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(m_stmt, m_column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, m_column));
    case SQLITE_NULL:
        // A typed null: the variant is valid yet null, which agrees with isValid() and isNull()
        // for the same column.
        return QVariant(QVariant::String);
    case SQLITE_BLOB:
        return QVariant(toByteArray());
    default:
        return QVariant(toString());
    }
}

bool SqlValue::isNull() const
{
    if (m_variant)
        return m_variant->isNull();
    // Empty text counts as a value, while an empty blob counts as null.
    switch (type()) {
    case 0:
    case SQLITE_NULL:
        return true;
    case SQLITE_BLOB:
        // An empty blob comes back as a null byte array.
        return sqlite3_column_bytes(m_stmt, m_column) == 0;
    default:
        return false;
    }
}

qint64 SqlValue::toLongLong(bool* ok) const
{
    if (!m_variant && type() == SQLITE_INTEGER) {
        if (ok)
            *ok = true;
        return sqlite3_column_int64(m_stmt, m_column);
    }
    // Other storage classes follow QVariant's rules, not SQLite's: the text "12abc" gives 0 with
    // ok false, where SQLite's own conversion would give 12.
    return toVariant().toLongLong(ok);
}

int SqlValue::toInt(bool* ok) const
{
    if (!m_variant && type() == SQLITE_INTEGER) {
        if (ok)
            *ok = true;
        return int(sqlite3_column_int64(m_stmt, m_column));
    }
    return toVariant().toInt(ok);
}

double SqlValue::toDouble(bool* ok) const
{
    // Both numeric classes are read directly, each with its own accessor, so an integer column is
    // widened here and not by SQLite. Integers beyond 2^53 may lose their last digits.
    if (!m_variant) {
        const int t = type();
        if (t == SQLITE_FLOAT || t == SQLITE_INTEGER) {
            if (ok)
                *ok = true;
            return t == SQLITE_FLOAT ? sqlite3_column_double(m_stmt, m_column)
                                     : double(sqlite3_column_int64(m_stmt, m_column));
        }
    }
    return toVariant().toDouble(ok);
}

QString SqlValue::toString() const
{
    if (!m_variant) {
        switch (type()) {
        case 0:
        case SQLITE_NULL:
            return QString();
        case SQLITE_TEXT: {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, m_column));
            const int bytes = sqlite3_column_bytes(m_stmt, m_column);
            if (!text)
                return QString();
            if (bytes == 0)
                return QString(QLatin1String(""));  // empty, not null, as the driver gives it
            return QString::fromUtf8(text, bytes);
        }
        // Numbers and blobs leave the switch and are turned into text by QVariant.
        default:
            break;
        }
    }
    return toVariant().toString();
}

QByteArray SqlValue::toByteArray() const
{
    if (!m_variant) {
        switch (type()) {
        case 0:
        case SQLITE_NULL:
            return QByteArray();
        case SQLITE_BLOB: {
            const int bytes = sqlite3_column_bytes(m_stmt, m_column);
            const void* data = sqlite3_column_blob(m_stmt, m_column);
            return data && bytes > 0 ? QByteArray(static_cast<const char*>(data), bytes) : QByteArray();
        }
        default:
            break;
        }
    }
    return toVariant().toByteArray();
}

// The array returned for a blob column points into SQLite's buffer without a copy. It is good only
// until the statement steps, is reset or is finalized, so a caller that keeps the bytes longer
// must take a deep copy.
QByteArray SqlValue::bytesInPlace() const
{
    if (!m_variant && type() == SQLITE_BLOB) {
        const int bytes = sqlite3_column_bytes(m_stmt, m_column);
        const void* data = sqlite3_column_blob(m_stmt, m_column);
        return data && bytes > 0 ? QByteArray::fromRawData(static_cast<const char*>(data), bytes) : QByteArray();
    }
    return toByteArray();
}

QString SqlValue::utf8Text() const
{
    // Decodes straight from SQLite's buffer; the string owns its characters, so it may outlive the
    // row.
    if (!m_variant && type() == SQLITE_BLOB) {
        const int bytes = sqlite3_column_bytes(m_stmt, m_column);
        const void* data = sqlite3_column_blob(m_stmt, m_column);
        return data && bytes > 0 ? QString::fromUtf8(static_cast<const char*>(data), bytes) : QString();
    }
    // A statement's blob has already returned above, so isBlob() is true here only for a variant
    // holding a byte array.
    return isBlob() ? QString::fromUtf8(toByteArray()) : toString();
}

bool SqlValue::isBlob() const
{
    if (m_variant)
        return m_variant->type() == QVariant::ByteArray;
    return type() == SQLITE_BLOB;
}

// Compares pure ASCII in place, without building a QString for each row. Anything else goes
// through toString(), because the stored bytes are UTF-8 and the argument is Latin-1: "é" is two
// bytes in one and one byte in the other.
bool SqlValue::equals(QLatin1String text, Qt::CaseSensitivity cs) const
{
    if (!m_variant && type() == SQLITE_TEXT) {
        const char* a = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, m_column));
        const int n = sqlite3_column_bytes(m_stmt, m_column);
        bool ascii = a != nullptr;
        for (int i = 0; ascii && i < n; ++i)
            ascii = uchar(a[i]) < 0x80;
        for (int i = 0; ascii && i < text.size(); ++i)
            ascii = uchar(text.data()[i]) < 0x80;
        if (ascii) {
            // With ASCII on both sides one byte is one character, so different lengths already
            // mean different texts.
            if (n != text.size())
                return false;
            for (int i = 0; i < n; ++i) {
                char x = a[i];
                char y = text.data()[i];
                if (cs == Qt::CaseInsensitive) {
                    if (x >= 'A' && x <= 'Z')
                        x = char(x - 'A' + 'a');
                    if (y >= 'A' && y <= 'Z')
                        y = char(y - 'A' + 'a');
                }
                if (x != y)
                    return false;
            }
            return true;
        }
    }
    return toString().compare(text, cs) == 0;
}

// Lends the column's UTF-8 bytes without copying; they last only as long as the current row. SQL
// NULL succeeds as an empty text, while false leaves both outputs untouched and tells the caller
// to read the value another way.
bool SqlValue::textBytes(const char** data, int* size) const
{
    if (m_variant)
        return false;
    const int t = type();
    if (t == SQLITE_NULL) {
        *data = "";
        *size = 0;
        return true;
    }
    if (t != SQLITE_TEXT)
        return false;
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, m_column));
    if (!text)
        return false;
    *data = text;
    *size = sqlite3_column_bytes(m_stmt, m_column);
    return true;
}

bool SqlValue::isInteger() const
{
    if (m_variant)
        return m_variant->type() == QVariant::LongLong || m_variant->type() == QVariant::Int;
    return type() == SQLITE_INTEGER;
}

// -------------------------------------------------------------- CollectQuery

CollectQuery::~CollectQuery()
{
    reset();
}

CollectQuery::CollectQuery(CollectQuery&& other) noexcept
{
    *this = std::move(other);
}

CollectQuery& CollectQuery::operator=(CollectQuery&& other) noexcept
{
    // Without this test a self-move would finalize the statement it is meant to keep.
    if (this != &other) {
        reset();
        m_db = other.m_db;
        m_owner = other.m_owner;
        // The source gives up the statement, so it is finalized exactly once.
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_columns = std::exchange(other.m_columns, 0);
        m_error = std::exchange(other.m_error, 0);
        m_errorText = std::move(other.m_errorText);
        m_onRow = std::exchange(other.m_onRow, false);
        m_pending = std::exchange(other.m_pending, false);
        m_done = std::exchange(other.m_done, true);
    }
    return *this;
}

// Drops the statement and its error but keeps m_db and m_owner, so the query stays tied to its
// connection.
void CollectQuery::reset()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_columns = 0;
    m_error = 0;
    m_errorText.clear();
    m_onRow = false;
    m_pending = false;
    m_done = true;
}

void CollectQuery::fail(int code)
{
    m_error = code;
    if (m_db) {
        // The connection's code is the extended one of the same failure.
        const int extended = sqlite3_extended_errcode(m_db);
        // For example, code 10 with extended code 266 matches, as 266 & 0xFF is 10, and 266 is
        // stored. If the low bytes differ, the connection is reporting something else and the
        // plain code stays.
        if ((extended & 0xFF) == (code & 0xFF))
            m_error = extended;
        m_errorText = QString::fromUtf8(sqlite3_errmsg(m_db));
    }
    if (m_errorText.isEmpty())
        m_errorText = QString::fromUtf8(sqlite3_errstr(code));
    // Masking lets extended forms count too: 261 & 0xFF is 5, SQLITE_BUSY.
    const int primary = code & 0xFF;
    if ((primary == SQLITE_BUSY || primary == SQLITE_LOCKED) && m_owner && m_owner->m_lockedOut)
        m_owner->m_lockedOut();
    m_onRow = false;
    m_pending = false;
    m_done = true;
}

bool CollectQuery::next()
{
    // The statement already stands on a row not yet handed out; stepping now would skip it.
    if (m_pending) {
        m_pending = false;
        m_onRow = true;
        return true;
    }
    m_onRow = false;
    // Stepping a finished statement again could restart it from its first row, so m_done blocks
    // that after the end and after a failure.
    if (m_done || !m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_onRow = true;
        return true;
    }
    if (rc == SQLITE_DONE)
        m_done = true;
    else
        fail(rc);
    // False means either the end of the rows or a failure; callers such as eachRow() tell them
    // apart by errorCode().
    return false;
}

// ---------------------------------------------------------- CollectDatabase

CollectQuery CollectDatabase::reader() const
{
    CollectQuery q;
    q.m_db = m_db;
    // A plain pointer that fail() follows, so this database object must stay alive and in place
    // while the query is in use.
    q.m_owner = this;
    return q;
}

} // namespace Collect
