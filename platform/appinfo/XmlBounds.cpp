/*
 * Streams through XML while counting open and total elements, stopping at the first breach, so no
 * tree is built.
 */
#include "XmlBounds.h"

#include <QXmlStreamReader>

namespace xmlbounds {

namespace {
bool readShallow(QXmlStreamReader& reader, int maxDepth, int maxElements)
{
    int depth = 0;
    int elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // With maxDepth 2, the third start tag in a/b/c makes depth 3 and fails.
            if (++depth > maxDepth || ++elements > maxElements)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return false;
        default:
            break;
        }
    }
    // A parse error also ends the loop, so malformed, truncated or empty input is told apart here.
    return !reader.hasError();
}
} // namespace

bool isShallow(const QByteArray& xml, int maxDepth, int maxElements)
{
    QXmlStreamReader reader(xml);
    return readShallow(reader, maxDepth, maxElements);
}

bool isShallow(const QString& xml, int maxDepth, int maxElements)
{
    QXmlStreamReader reader(xml);
    return readShallow(reader, maxDepth, maxElements);
}

} // namespace xmlbounds
