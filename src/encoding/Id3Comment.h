// Turning the encoder's TXXX "comment" frame into the COMM frame that players read as the comment.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace encoding {

// The ID3v2.3 or ID3v2.4 tag at the start of an MP3 (header included) with each TXXX frame whose
// description is "comment" (any case) rewritten as a COMM frame of unknown language ("XXX") and
// empty description, its text and text encoding unchanged; nullopt when there is nothing to
// rewrite, or the tag is not one this understands (unsynchronised, extended header, cut short).
std::optional<QByteArray> withCommentFrames(const QByteArray& tag);

// The size of the ID3v2 tag that data starts with, header included; 0 when it starts with none.
qint64 id3TagSize(const QByteArray& header);

// Rewrites the tag of the MP3 at path as withCommentFrames does, keeping the audio after it byte
// for byte; the file is replaced whole, so a failure leaves it as it was. False when it could
// not be rewritten; true also when there was nothing to do.
bool moveCommentsToComm(const QString& path);

} // namespace encoding
