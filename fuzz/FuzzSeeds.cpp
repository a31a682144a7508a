// Writes the seed corpus of every fuzz target into <folder>/<target>/: documents, bundles,
// archives and sync states made by the program's own writers from the built-in templates and
// the states and texts the tests use, so each target starts from inputs that read.
//
//     ostrel_fuzz_seeds <folder>

#include "FuzzSupport.h"

#include "workflow/model/WorkflowBundle.h"
#include "workflow/model/WorkflowJson.h"
#include "workflow/model/WorkflowTemplate.h"
#include "workspace/BundleArchive.h"
#include "workspace/CloudSyncState.h"

#include "../tests/workspace/ZipTestArchive.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>

#include <cstdio>

using namespace ostrel;
using namespace ostrel::fuzz;

namespace {

QString g_out;

// A file that cannot be opened, or that takes fewer bytes than given, ends the program with status
// 1, so the corpus is not passed over in silence when a seed fails.
void seed(const char* target, const QByteArray& bytes) {
    const QString folder = g_out + u'/' + QLatin1String(target);
    QDir().mkpath(folder);
    // Named after the content, as libFuzzer names what it finds: writing twice changes nothing.
    QFile file(folder + u'/' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// The items of a bundle folder as records of the bundle and entry targets: kind, path, bytes.
struct BundleItem {
    // These numbers follow the order of `ItemKind` in the bundle reader's target, which takes the
    // byte modulo 4; reordering either one alone would turn files into links or pipes.
    std::uint8_t kind; // 0 file, 1 folder, 2 link, 3 pipe
    // Relative to the bundle. It must hold no newline, because a line record ends at the first
    // one.
    QByteArray path;
    // A file's bytes or a link's target; empty for folders and pipes.
    QByteArray content;
};

// Sorting makes the result independent of the order in which the disk lists names, and puts a
// folder before what it holds ("assets" before "assets/logo.png"). A file that cannot be opened is
// left out.
QList<BundleItem> itemsOf(const QString& bundle) {
    QList<BundleItem> items;
    // Without the flag to follow links, the iterator does not descend into linked folders; hidden
    // names are listed too.
    QDirIterator it(bundle, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext()) paths.append(it.next());
    paths.sort();
    for (const QString& path : paths) {
        // The extra 1 skips the slash after the bundle's name, so `bundle` must not end in one:
        // "/tmp/t0.ostrel/assets/a" becomes "assets/a".
        const QByteArray relative = path.mid(bundle.size() + 1).toUtf8();
        QFile file(path);
        if (QFileInfo(path).isDir()) items.append({1, relative + '/', {}});
        else if (file.open(QIODevice::ReadOnly)) items.append({0, relative, file.readAll()});
    }
    return items;
}

// The field order must match the loop in the bundle reader's target. A folder "assets/" becomes
// the byte 1, "assets", a newline and two zero bytes for the empty block.
QByteArray bundleRecords(const QList<BundleItem>& items) {
    RecordWriter w;
    for (const BundleItem& item : items) {
        QByteArray path = item.path;
        // With the slash left on, that target would see an empty last name and make the folder
        // only as a parent of it.
        if (path.endsWith('/')) path.chop(1);
        w.byte(item.kind).line(path).block(item.content);
    }
    return w.bytes();
}

// Entry records: the kind picks the Unix mode (0 file, 1 folder, 2 link, 3 pipe).
QByteArray entryRecords(const QList<BundleItem>& items) {
    RecordWriter w;
    // The slash at the end of a folder's path stays here, unlike in `bundleRecords`.
    for (const BundleItem& item : items) w.byte(item.kind).line(item.path).block(item.content);
    return w.bytes();
}

// Writes each template as a real bundle below `scratch`, reads its items back and derives the
// record and archive seeds from them. A template that cannot be encoded or written is skipped and
// the rest go on.
void documentsAndBundles(const QString& scratch) {
    int n = 0;
    for (const WorkflowTemplate& t : WorkflowTemplate::all()) {
        const WorkflowDocument document = t.buildDocument();
        const auto pretty = encodeWorkflowDocument(document, WorkflowJsonLayout::pretty);
        const auto compact = encodeWorkflowDocument(document, WorkflowJsonLayout::compact);
        if (!pretty || !compact) continue;
        seed("workflow_document", pretty.value());
        seed("workflow_document", compact.value().left(compact.value().size() / 2)); // cut short

        // Each bundle gets a folder of its own (t0, t1, ...), so no file of an earlier template
        // turns up among the items of a later one.
        const QString bundle = scratch + QStringLiteral("/t%1.ostrel").arg(n++);
        WorkflowBundleContents contents{document, WorkflowBundleMetadata::fresh(), {}};
        contents.metadata.author = QStringLiteral("Seed");
        if (!writeBundle(contents, bundle)) continue;
        QFile asset(bundle + QStringLiteral("/assets/logo.png"));
        if (asset.open(QIODevice::WriteOnly)) asset.write("\x89PNG\r\n\x1a\n");
        // Closing flushes the buffered bytes; `itemsOf` opens the same file next and could
        // otherwise find it empty.
        asset.close();
        QList<BundleItem> items = itemsOf(bundle);
        seed("bundle_reader", bundleRecords(items));
        seed("archive_entries", entryRecords(items));
        if (const auto zipped = zipBundleInMemory(bundle)) seed("archive_bytes", zipped.value());

        // Items that must not be followed, written, or block a reader.
        QList<BundleItem> risky = items;
        risky.append({2, "assets/secret", "@outside"});
        // The order matters: the pipe has to exist before the file record for the same path. The
        // target's non-blocking open then fails for want of a reader, and the file is left out.
        risky.append({3, "assets/pipe", {}});
        risky.append({0, "assets/pipe", "a file over the pipe"}); // once blocked the harness
        // Links resolve from the folder that holds them: from case/in.ostrel/assets, one step up
        // is the bundle, two the case folder, three the sandbox root.
        risky.append({2, "assets/up", "../../.."});
        seed("bundle_reader", bundleRecords(risky));
        // Names that are not UTF-8 (an archive from another machine): the save in place once
        // left the old bundle behind as ".in.ostrel.new" because Qt's listing passed over them.
        QList<BundleItem> undecodable = items;
        // The byte 0xB1 can only continue a UTF-8 sequence, so no valid name part begins with it.
        undecodable.append({2, "\xb1workflow.json", "@outside"});
        undecodable.append({0, "assets/\xb1logo.png", "odd"});
        seed("bundle_reader", bundleRecords(undecodable));
        // Built from nothing rather than from `items`: there the real workflow.json would come
        // first, and making a link at a taken name fails.
        QList<BundleItem> linkedDocument = {{2, "workflow.json", "@outside"}, {1, "assets/", {}}};
        seed("bundle_reader", bundleRecords(linkedDocument));
        QList<BundleItem> escaping = items;
        // Only the archive target gets this list, since the bundle reader's target drops any path
        // with a ".." part before it makes anything.
        escaping.append({0, "../escaped.txt", "out"});
        escaping.append({2, "assets/link", "/etc/passwd"});
        escaping.append({0, ":resource", "x"});
        seed("archive_entries", entryRecords(escaping));
    }
    // A small archive with an explicit folder entry: octal 040755 is the Unix folder type, 040000,
    // plus the permissions 0755.
    seed("archive_bytes", test::zipTestArchive({test::ZipTestEntry("workflow.json", "{\"nodes\": []}"),
                                                test::ZipTestEntry("assets/", {}, 040755),
                                                test::ZipTestEntry("assets/a.txt", "a")}));
}

void syncStates() {
    // One entry, one conflict and one tombstone, so each collection has something to read.
    // `lastSyncAt` carries an offset: midnight at +01:00 is 23:00 UTC on the day before.
    seed("sync_state", R"({
  "entries": {
    "Alpha.ostrel": {
      "driveFileId": "drive-a",
      "lastDriveModifiedTime": "2024-01-02T03:04:05Z",
      "lastLocalModifiedAt": "2024-01-02T03:04:06Z"
    }
  },
  "lastSyncAt": "2025-03-05T00:00:00+01:00",
  "pendingConflicts": [
    {
      "driveFileId": "drive-a",
      "id": "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
      "localModifiedAt": "2025-03-04T09:07:00Z",
      "localName": "Alpha.ostrel",
      "remoteModifiedAt": "2025-03-04T10:00:00Z"
    }
  ],
  "targetFolderId": "folder-1",
  "tombstones": {
    "Old.ostrel": {
      "deletedAt": "2025-01-01T12:00:00Z",
      "driveFileId": "drive-o"
    }
  }
})");
    seed("sync_state", encodeSyncState(CloudSyncState{}));
    // Here `entries` is null where the first seed has an object.
    seed("sync_state", R"({"entries": null, "pendingConflicts": [], "tombstones": {}})");
}

void texts() {
    for (const WorkflowTemplate& t : WorkflowTemplate::all()) {
        const auto compact = encodeWorkflowDocument(t.buildDocument(), WorkflowJsonLayout::compact);
        if (!compact) continue;
        for (const char* path : {"nodes.0.config.kind", "nodes.1.position", "edges.0", "groups", ""})
            seed("json_extract", QByteArray(path) + '\n' + compact.value());
        // Leaves after the first template that encodes, which gives one seed for each path above,
        // the empty path among them.
        break;
    }
    // Each of these seeds is a path on the first line and the JSON text after it. Counted from 0,
    // index 2 of "b" is "x"; the blanks around the document are deliberate input.
    seed("json_extract", "a.b.2\n {\"a\": {\"b\": [1, 2.5, \"x\", null, true, {\"c\": -0}], \"a\": 1}} ");
    // The number is above the largest signed 64-bit value but still fits an unsigned one, and a
    // double cannot hold it exactly.
    seed("json_extract", "items.-0.value\n{\"items\":[{\"value\":12345678901234567890}]}");
    // A blank after an index makes the segment no index: the rule once took "2 " for 2.
    seed("json_extract", "a.b.2 \n{\"a\": {\"b\": [0, 2.5, \"x\"], \"a\": 1}}");

    // The lengths are spelled out because a `QByteArray` made from a plain C string stops at the
    // first zero byte: the third payload, 4 + 7 = 11 bytes, would come out empty.
    for (const auto& [payload, fields] : {
             std::pair{QByteArray("\x05\xFE\xFF", 3), QByteArray("# header\n\nflags 0 1 uint8\ntemp 1 2 int16")},
             std::pair{QByteArray("\x09", 1), QByteArray("a 0 1 uint8\nb one 1 uint8")},
             std::pair{QByteArray("\x00\x00\x80\x3F" "Ostrel!", 11), QByteArray("f 0 4 float32\nname 4 0 utf8\nraw 2 -1 HEX BE\nw 0 8 float64 LE")},
         }) {
        RecordWriter w;
        // The payload goes first with its length ahead of it, so the field text can simply be the
        // rest of the input.
        w.block(payload);
        seed("payload_parser", w.bytes() + fields);
    }

    // The last four have no finite value to give: two are incomplete, one divides by zero, and
    // 1e308 * 10 exceeds the range of a double.
    for (const char* text : {"42", "1 + 2 * 3", "(1 + 2) * 3", "10 / 4", "-(2 + 3)", "2 ^ 3 ^ 2", "2 ** 10", "-2 ^ 2",
                             "1.5e3 + .5", "5.", " ( ( 7 ) ) ", "3e+2", "1 +", "()", "1 / (2 - 2)", "1e308 * 10"})
        seed("expression", text);

    for (const QByteArray& bytes : {QByteArray("0x 01 02 0A FF"), QByteArray("de:ad:be:ef"), QByteArray("abc"),
                                    QByteArray("\x00\x00\xC0\x7F\x00\x00\x00\x00", 8), QByteArray("\x01\x80\xFF\x7F", 4),
                                    QByteArray("\x00\x00\x00\x00\x00\x00\xF0\xFF", 8)})
        seed("value_format", bytes);

    QByteArray items;
    // The highest version stands in the middle, so taking simply the first or the last item would
    // not find it.
    for (const char* version : {"0.0.9", "0.3.0", "0.2.5"})
        items += QByteArray("<item><title>Ostrel ") + version + "</title><link>https://example.org/" + version +
                 "</link><enclosure url=\"https://example.org/ostrel.tar.gz\" sparkle:shortVersionString=\"" + version +
                 "\" sparkle:version=\"900\"/></item>";
    seed("appcast", "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/"
                    "xml-namespaces/sparkle\"><channel><title>Ostrel</title>" + items + "</channel></rss>");
    seed("appcast", "<rss><channel><item><title>no version</title><link>https://example.org/x</link></item>"
                    "<item><sparkle:version xmlns:sparkle=\"s\">0.10.0</sparkle:version><link>javascript:alert(1)</link>"
                    "</item></channel></rss>");
}

} // namespace

// The settings file and the records kept in it, as the program writes them and as a damaged
// file may have them.
void storedState() {
    // The fixture is found through the source folder compiled in; if it cannot be opened, this one
    // seed is skipped without an error.
    QFile before(QStringLiteral(OSTREL_SOURCE_DIR "/tests/storage/fixtures/settings-before.json"));
    if (before.open(QIODevice::ReadOnly)) seed("settings_file", before.readAll());
    // Among these are a whole byte order mark and one cut after two bytes, the ends of the 64-bit
    // ranges (2^64 - 1 and -2^63), and a string that never closes.
    for (const QByteArray& text : {QByteArray("{}"), QByteArray("{\"a\": [[[[{\"b\": [1e5, 1E5, -2E3, 1.5e-3]}]]]]}"),
                                   QByteArray("\xEF\xBB\xBF{\"bom\": true}"), QByteArray("\xEF\xBB{}"),
                                   QByteArray("{\"n\": 18446744073709551615, \"m\": -9223372036854775808, \"r\": 0.1}"),
                                   QByteArray("{\"x\": \"cut")})
        seed("settings_file", text);
    // The two lines from "autoReconnect" to "autoSyncEnabled" have no comma between them and join
    // into one record. Later records have a wrong type, a repeated key, and an array in place of
    // an object.
    const char* records[] = {
        R"({"deviceMacs":["AA:BB:CC:DD:EE:FF","SIM:HEART"],"workflowNames":["Sensor Log.ostrel","\u00dcbung.ostrel"]})",
        R"({"deviceName":"Heart","macAddress":"","serviceUuid":"180D","minRssi":-70,"onlyConnectable":true,"showOnlyNamed":false})",
        R"({"autoReconnect":false,"retryFailedConnections":true,"connectionTimeout":12.5,"advertiseLocalName":"Labor",)"
        R"("advertiseServiceUuids":["180D"],"appearance":"dark","autoSyncEnabled":true})",
        R"({"deviceMacs":["A"]})",
        R"({"minRssi":-70.0,"deviceName":7,"minRssi":1e300})",
        R"(["A"])",
        "\xEF{\"deviceMacs\":[],\"workflowNames\":[]}",
    };
    for (const char* text : records) seed("preference_records", text);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    // Made absolute once, so a relative argument keeps its meaning wherever the current folder is
    // later.
    g_out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // Holds the template bundles only while they are turned into seeds; it is removed when `main`
    // returns.
    QTemporaryDir scratch;
    documentsAndBundles(scratch.path());
    syncStates();
    texts();
    storedState();
    return 0;
}
