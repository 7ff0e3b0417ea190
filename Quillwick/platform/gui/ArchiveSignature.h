// ArchiveSignature: whether a downloaded archive is signed with the maker's Ed25519 key.
#pragma once

#include <atomic>

#include <QByteArray>
#include <QString>

namespace qw::ArchiveSignature {

// `publicKey` is the raw 32-byte key; `signature` standard Base64 of the 64-byte signature over the
// whole archive. Anything malformed does not verify.
bool verify(const QByteArray& archive, const QString& signature, const QByteArray& publicKey);
// The same for the archive in a file, read in pieces; a file that cannot be read does not verify. Takes
// seconds for a large archive: not for the main thread. Once `cancelled` is set it reads no further and
// the file does not verify.
bool verifyFile(const QString& path, const QString& signature, const QByteArray& publicKey,
                const std::atomic<bool>* cancelled = nullptr);

}  // namespace qw::ArchiveSignature
