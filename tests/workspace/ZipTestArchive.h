/*
 * Builds a ZIP archive in memory, byte by byte. Each entry goes into two buffers: header, name and
 * data into the body, and a matching record into the directory. The two are then joined and closed
 * with the end record. Names are copied unchecked.
 */
#pragma once

// Hand-made ZIP archives (stored, not compressed) for the cases no well-behaved packer would
// write: names with "..", NULs or backslashes, links, wrong checksums, lying sizes.

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>
#include <utility>

namespace ostrel::test {

struct ZipTestEntry {
    ZipTestEntry(QByteArray name, QByteArray data, std::uint32_t unixMode = 0100644)
        : name(std::move(name)), data(std::move(data)), unixMode(unixMode) {}

    QByteArray name;
    QByteArray data;
    std::uint32_t unixMode = 0100644;         // kind and permissions, as Unix packers record them
    std::optional<std::uint32_t> crcOverride; // a wrong checksum
    std::optional<std::uint32_t> sizeOverride; // a lying uncompressed size in the directory
};

// The usual CRC-32 of ZIP, computed bit by bit without a table; empty data gives 0.
inline std::uint32_t crc32Of(const QByteArray& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= static_cast<unsigned char>(ch);
        // `0u - (crc & 1u)` is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is applied only for a set bit.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray zipTestArchive(const QList<ZipTestEntry>& entries) {
    // ZIP stores numbers low byte first: 0x04034b50 comes out as 50 4b 03 04.
    auto put16 = [](QByteArray& out, std::uint32_t v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    auto put32 = [&](QByteArray& out, std::uint32_t v) {
        put16(out, v & 0xFFFF);
        put16(out, v >> 16);
    };
    QByteArray body;
    QByteArray directory;
    for (const ZipTestEntry& e : entries) {
        const std::uint32_t crc = e.crcOverride.value_or(crc32Of(e.data));
        const auto size = static_cast<std::uint32_t>(e.data.size());
        // Taken before the header is appended. The body opens the archive, so this is also the
        // entry's position in the finished file.
        const auto offset = static_cast<std::uint32_t>(body.size());
        put32(body, 0x04034b50);
        put16(body, 20); // version needed
        put16(body, 0);  // flags
        put16(body, 0);  // stored
        put16(body, 0);  // time
        put16(body, 0);  // date
        put32(body, crc);
        put32(body, size);
        // An override replaces only the uncompressed size; the compressed size above stays true to
        // the data.
        put32(body, e.sizeOverride.value_or(size));
        put16(body, static_cast<std::uint32_t>(e.name.size()));
        put16(body, 0);
        body += e.name;
        body += e.data;

        put32(directory, 0x02014b50);
        put16(directory, 0x031E); // made by Unix
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, e.sizeOverride.value_or(size));
        put16(directory, static_cast<std::uint32_t>(e.name.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        // The Unix mode belongs in the upper 16 bits: 0100644 is 0x81A4 and is stored as
        // 0x81A40000.
        put32(directory, e.unixMode << 16);
        put32(directory, offset);
        directory += e.name;
    }
    QByteArray out = body;
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    // The directory follows the body directly, so the body's size is where it starts.
    put32(out, static_cast<std::uint32_t>(body.size()));
    put16(out, 0);
    return out;
}

} // namespace ostrel::test
