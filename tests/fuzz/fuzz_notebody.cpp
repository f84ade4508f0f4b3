// Note bodies: the gzip-wrapped protocol buffer of NoteStore.sqlite
// ("ZDATA"), and the protocol buffer alone. The first byte chooses which.
#include "FuzzSupport.h"
#include "NoteBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray in = fuzz::bytes(data + 1, size - 1);
    QString text;
    QList<NoteBody::BodyPart> parts;
    if (data[0] & 1) {
        NoteBody::decodeBody(in, &text, &parts);
        QByteArray out;
        NoteBody::gunzip(in, &out, 1 << 20);
        // The same input twice through one reused state, as a note table is read.
        static NoteBody::Inflater inflater;
        for (int i = 0; i < 2; ++i)
            inflater.decodeBody(in.constData(), in.size(), &text, &parts);
    } else {
        NoteBody::noteParts(in, &text, &parts);
        NoteBody::noteText(in, &text);
    }
    return 0;
}
