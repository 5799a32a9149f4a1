#pragma once

// Reading a header of a message as its bytes stand, for checks that must see exactly what
// was written (no decoding, no parser's cleaning up). The fuzz targets use it too.

#include <QByteArray>
#include <QByteArrayView>

namespace quelvor::test {

// The value of the first header of that name with its folding undone; empty when absent.
inline QByteArray unfoldedHeader(const QByteArray& message, QByteArrayView name)
{
    const qsizetype end = message.indexOf("\r\n\r\n");
    const QByteArray prefix = name.toByteArray() + ':';
    QByteArray value;
    bool inside = false;
    for (QByteArray line : message.left(end < 0 ? message.size() : end).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (inside)
                value += line;
            continue;
        }
        if (inside)
            break;
        inside = line.startsWith(prefix);
        if (inside)
            value = line.mid(prefix.size());
    }
    return value;
}

} // namespace quelvor::test
