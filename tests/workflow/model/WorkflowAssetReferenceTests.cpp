#include "workflow/model/WorkflowAssetReference.h"

#include <gtest/gtest.h>

using namespace ostrel;

struct AssetNameCase {
    const char* text;
    bool valid;
};

void PrintTo(const AssetNameCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class AssetNameCheck : public ::testing::TestWithParam<AssetNameCase> {};

TEST_P(AssetNameCheck, AcceptsOnlyOnePlainFileName) {
    const auto& c = GetParam();
    const QString name = QString::fromUtf8(c.text);
    EXPECT_EQ(WorkflowAssetReference::isValidName(name), c.valid) << c.text;
    const auto parsed = WorkflowAssetReference::assetName(WorkflowAssetReference::make(name));
    EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
    EXPECT_EQ(WorkflowAssetReference::resolve(QStringLiteral("/b/W.ostrel"), WorkflowAssetReference::make(name))
                  .has_value(),
              c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Names, AssetNameCheck,
    ::testing::Values(AssetNameCase{"0F8FAD5B-D9CB-469F-A165-70867728950E.bin", true},
                      AssetNameCase{"photo one.jpg", true}, AssetNameCase{"a..b", true},
                      AssetNameCase{"", false}, AssetNameCase{".", false}, AssetNameCase{"..", false},
                      AssetNameCase{".hidden", false}, AssetNameCase{"../secret", false},
                      AssetNameCase{"sub/file.bin", false}, AssetNameCase{"/etc/passwd", false},
                      AssetNameCase{"..\\..\\x", false}, AssetNameCase{"a\\b", false}));

TEST(AssetReference, ANameWithANulCharacterIsRefused) {
    QString name = QStringLiteral("abc");
    name.insert(1, QChar(0));
    EXPECT_FALSE(WorkflowAssetReference::isValidName(name));
}

TEST(AssetReference, TextWithoutThePrefixIsNoReference) {
    EXPECT_FALSE(WorkflowAssetReference::assetName(QStringLiteral("/home/u/file.bin")));
    EXPECT_FALSE(WorkflowAssetReference::assetName(QStringLiteral("OSTREL-ASSET:x.bin")));
    EXPECT_TRUE(WorkflowAssetReference::isReference(QStringLiteral("ostrel-asset:../x")));
    EXPECT_EQ(WorkflowAssetReference::resolve(QStringLiteral("/b/W.ostrel"), QStringLiteral("ostrel-asset:x.bin")),
              QStringLiteral("/b/W.ostrel/assets/x.bin"));
}

TEST(AssetReference, GeneratedNamesAreUpperCaseUuidsWithTheExtensionOrBin) {
    const QString a = WorkflowAssetReference::generateName(QStringLiteral("hex"));
    const QString b = WorkflowAssetReference::generateName(QString());
    EXPECT_TRUE(a.endsWith(QStringLiteral(".hex")));
    EXPECT_TRUE(b.endsWith(QStringLiteral(".bin")));
    EXPECT_EQ(a.size(), 36 + 4);
    EXPECT_EQ(a.left(36), a.left(36).toUpper());
    EXPECT_NE(a.left(36), b.left(36));
    EXPECT_TRUE(WorkflowAssetReference::isValidName(a));
    EXPECT_TRUE(WorkflowAssetReference::generateName(QStringLiteral("x\\y")).endsWith(QStringLiteral(".bin")));
}
