// Received documents and texts as a hostile sender would make them.
#include "TestSupport.h"
#include "TextUtils.h"
#include "tables/Products.h"
#include "xml/XmlRecord.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Entities that grow a hundredfold at each of three levels.
QByteArray EntityLayers()
{
    return "<!ENTITY a \"" + QByteArray(100, 'x') + "\">" + "<!ENTITY b \"" + QByteArray("&a;").repeated(100) + "\">"
        + "<!ENTITY c \"" + QByteArray("&b;").repeated(100) + "\">";
}

} // namespace

class XmlInputTest : public TempHomeTest { };

TEST_F(XmlInputTest, DocumentsOfATypeOrCostlyShapeAreRefusedByEveryReaderBeforeAnythingIsRead)
{
    // 16 KB of products whose name expands to gigabytes, and 40 KB whose root version does.
    QByteArray products =
        "<?xml version=\"1.0\"?><!DOCTYPE products [" + EntityLayers() + "]><products><product><name>";
    while (products.size() < 16 * 1024 - 40)
        products += "&c;";
    products += "</name></product></products>";
    QByteArray version = "<!DOCTYPE forecast [" + EntityLayers() + "]><forecast version=\"";
    while (version.size() < 40 * 1024 - 20)
        version += "&c;";
    version += "\"/>";
    // What would cost libxml2 more than linear time, or what no document of the system is in.
    QByteArray attributes = "<?xml version=\"1.0\"?><forecast version=\"2.0.1.40\"";
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"1\"";
    attributes += "/>";
    const QByteArray deep = QByteArray("<g>").repeated(100000) + QByteArray("</g>").repeated(100000);
    const struct {
        const char* what;
        QByteArray bytes;
        QString message = kXmlDoctypeRefused;
        int ms = 100; // a fuse on this thread's time, by four readers and in memory (an expansion takes seconds)
    } cases[] = {
        {"products with an entity bomb", products},
        {"version attribute with an entity bomb", version},
        {"a bare document type", "<!DOCTYPE products><products/>"},
        {"an outside document type",
         "<!DOCTYPE forecast SYSTEM \"http://127.0.0.1:9/x.dtd\"><forecast version=\"2.0.1.40\"/>"},
        {"100,000 attributes on one element", attributes, kXmlTooManyAttributes.arg(kXmlMostAttributes)},
        {"100,000 nested elements", deep, kXmlTooDeep.arg(kXmlMostDepth)},
        {"UTF-7 with bytes after the root", "<?xml version=\"1.0\" encoding=\"UTF-7\"?><forecast/>+ADw-x+AD4-",
         kXmlEncodingRefused},
        {"windows-1251", "<?xml version='1.0' encoding='windows-1251'?><a>\xcf\xf0</a>", kXmlEncodingRefused},
        {"UTF-16 with its byte order mark", QByteArray("\xff\xfe<\0a\0/\0>\0", 10), kXmlEncodingRefused},
        {"UTF-16 without one", QByteArray("<\0a\0/\0>\0", 8), kXmlEncodingRefused},
        {"an attribute value of more than 10 MB",
         "<forecast version=\"2.0.1.40\" mail=\"" + QByteArray(int(kXmlLongestValue) + 1, 'a') + "\"/>",
         QStringLiteral("AttValue length too long"), 2000},
    };
    const long rssBefore = StatusKiB("VmRSS:");
    for (const auto& c : cases) {
        const QString path = home() + "in.xml";
        WriteFile(path, c.bytes);
        const double start = ThreadSeconds();
        QString error, inMemory;
        EXPECT_FALSE(XmlParseFile(path, &error)) << c.what;
        EXPECT_FALSE(XmlParseMemory(c.bytes, &inMemory)) << c.what;
        EXPECT_FALSE(CheckXmlFileVersion(path)) << c.what;
        EXPECT_FALSE(XmlIsWellFormedFile(QFile::encodeName(path).constData())) << c.what;
        const int ms = int((ThreadSeconds() - start) * 1000);
        EXPECT_LT(ms, c.ms) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_EQ(inMemory, c.message) << c.what;
        RecordProperty(std::string(c.what) + " ms", ms);
    }
    const long grown = StatusKiB("VmHWM:") - rssBefore;
    if (kCostJudged) {
        EXPECT_LT(grown, 50 * 1024);
    }
    RecordProperty("peak growth KiB", int(grown));

    // Without a document type an entity is undeclared: not well-formed.
    QString error;
    EXPECT_FALSE(XmlParseMemory("<products><product><name>&c;</name></product></products>", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(XmlParseMemory("<products><product><name>A &amp; B &#x416;</name></product></products>"));
    SkipWhereCostIsNotJudged();
}

TEST_F(XmlInputTest, UpToTheLimitsAndWhereNoTagCanBeTheGuardTakesEverything)
{
    // Up to the limits, and what only looks like markup where no tag can be, is read.
    QByteArray most = "<a";
    for (int i = 0; i < kXmlMostAttributes; ++i)
        most += " a" + QByteArray::number(i) + (i % 2 ? "=\"'/>\"" : "='\">'");
    most += "><!-- <b c='1' d=\"2\"/> --><![CDATA[<x y='1'>]]><?pi <z w='1'>?>";
    for (int i = 0; i < 1000; ++i)
        most += " a" + QByteArray::number(i) + "=\"1\"";
    most += "</a>";
    const QByteArray accepted[] = {
        most,
        QByteArray("<g>").repeated(kXmlMostDepth) + QByteArray("</g>").repeated(kXmlMostDepth),
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"Utf-8\"?><a>\xd0\x96</a>",
        "<?xml version='1.0' encoding='US-ASCII' standalone='yes'?><a/>",
        "<a b='" + QByteArray(int(kXmlLongestValue), 'b') + "'/>",
    };
    for (const QByteArray& bytes : accepted) {
        const QString path = home() + "in.xml";
        WriteFile(path, bytes);
        QString error;
        EXPECT_TRUE(XmlParseFile(path, &error)) << error.toStdString() << " " << bytes.left(60).toStdString();
        EXPECT_TRUE(XmlParseMemory(bytes)) << bytes.left(60).toStdString();
        EXPECT_TRUE(XmlIsWellFormedFile(QFile::encodeName(path).constData())) << bytes.left(60).toStdString();
    }
}

namespace {

// What the guard answers to the bytes fed in parts: Read, or what it refuses with its message.
std::string GuardAnswer(const std::vector<std::string_view>& parts)
{
    CXmlInputGuard guard;
    for (const std::string_view part : parts)
        if (!guard.Feed(reinterpret_cast<const unsigned char*>(part.data()), part.size()))
            break;
    return std::to_string(int(guard.Refusal())) + " " + guard.Message();
}

} // namespace

// Wherever a read's parts end, inside any markup the guard follows, its answer is the one for the
// whole document. Each piece of markup stands before elements nested as deep and with as many
// attributes as are taken: read wrongly, it would add to them or hide them.
TEST(XmlInputGuard, AnswersAlikeWherePartsEnd)
{
    const std::string kRead = GuardAnswer({""});
    const auto refused = [](CXmlReadResult::Status status, const char* message = "") {
        return std::to_string(int(status)) + " " + message;
    };
    const std::string deep = refused(CXmlReadResult::TooDeep), many = refused(CXmlReadResult::TooManyAttributes);
    const struct {
        const char* what;
        std::string head, markup;
        std::string answer = {}; // whatever follows; empty: read, too deep, too many attributes
    } cases[] = {
        {"names and end tags", "", "<имя-элемента></имя-элемента><a></a  ><b/><c />"},
        {"attribute values", "", "<x a='\">/' b=\">'/\" c = \"1\"\td\n=\n'2'/>"},
        {"blanks between attributes", "", "<x     a=\"1\" \t\r\n   b='2'     ></x  >"},
        {"a comment", "", "<!-- <y a=\"1\" b='2'> - -> <z> -->"},
        {"a processing instruction", "", "<?pi <y a=\"1\"> ? > ?? ?>"},
        {"character data", "", "<![CDATA[<y a=\"1\"> ] ]] ]> ]]]>"},
        {"references", "", "<x a=\"&quot;&#x22;&gt;\">&#60;&lt;y a='1'&gt;&amp;&#x416;</x>"},
        {"UTF-8 of several bytes", "", "<ж атр=\"з'н>ач\">текст Ж \U0001D11E</ж>"},
        {"a byte order mark and a declaration", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", ""},
        {"blanks before the root", " \n\t", ""},
        {"a declaration of another encoding", "<?xml version='1.0' encoding='windows-1251'?>", "",
         refused(CXmlReadResult::Encoding)},
        {"a declaration too long", "<?xml version='1.0'" + std::string(1100, ' ') + "?>", "",
         refused(CXmlReadResult::Malformed, "XML declaration too long")},
        {"a byte order mark of UTF-16", "\xFF\xFE", "", refused(CXmlReadResult::Encoding)},
        // The parser refuses what "<!" opens but for a comment or a section; the guard lets it by.
        {"a document type", "<!DOCTYPE r>", "", kRead},
        {"a section misspelt", "", "<![CDAT[ <y a='1'> ]]>", kRead},
        {"a NUL after a document type", "<!DOCTYPE r>", std::string("\0", 1),
         refused(CXmlReadResult::Malformed, "Char 0x0 out of allowed range")},
    };
    for (const auto& c : cases) {
        for (const int variant : {0, 1, 2}) {
            // The root, levels down to the deepest taken (one more in variant 1) and the most
            // attributes taken (one more in variant 2).
            std::string document = c.head + "<r>" + c.markup;
            const int levels = kXmlMostDepth - 2 + (variant == 1);
            for (int i = 0; i < levels; ++i)
                document += "<g>";
            document += "<e";
            for (int i = 0; i < kXmlMostAttributes + (variant == 2); ++i)
                document += " a" + std::to_string(i) + "='1'";
            document += "/>";
            for (int i = 0; i < levels; ++i)
                document += "</g>";
            document += "</r>";

            const std::string whole = GuardAnswer({document});
            EXPECT_EQ(whole,
                      !c.answer.empty()  ? c.answer
                          : variant == 0 ? kRead
                          : variant == 1 ? deep
                                         : many)
                << c.what << " " << variant;
            std::vector<std::string_view> bytes;
            for (std::size_t i = 0; i < document.size(); ++i)
                bytes.push_back(std::string_view(document).substr(i, 1));
            EXPECT_EQ(GuardAnswer(bytes), whole) << c.what << " " << variant << ", a byte at a time";
            for (std::size_t cut = 1; cut < document.size(); ++cut) {
                const std::string_view all(document);
                const std::string answer = GuardAnswer({all.substr(0, cut), all.substr(cut)});
                EXPECT_EQ(answer, whole) << c.what << " " << variant << ", cut at " << cut;
                if (answer != whole)
                    break;
            }
        }
    }
    // An attribute value's length counts across parts, wherever they end.
    for (const std::size_t length : {kXmlLongestValue, kXmlLongestValue + 1}) {
        const std::string document = "<r a='" + std::string(length, 'v') + "'/>";
        const std::string whole = GuardAnswer({document});
        EXPECT_EQ(whole,
                  length > kXmlLongestValue ? refused(CXmlReadResult::Malformed, "AttValue length too long") : kRead);
        const std::string_view all(document);
        std::vector<std::size_t> cuts{document.size() / 2};
        for (std::size_t i = 1; i < 16; ++i)
            cuts.insert(cuts.end(), {i, document.size() - i});
        for (const std::size_t cut : cuts)
            EXPECT_EQ(GuardAnswer({all.substr(0, cut), all.substr(cut)}), whole) << length << ", cut at " << cut;
    }
}

namespace {

// Counts the text a streamed read hands over.
struct CTextCount : CXmlStreamEvents {
    bool WantsText() const override { return true; }
    bool Text(xmlChar*&, std::size_t length) override
    {
        bytes += length;
        return true;
    }
    std::size_t bytes = 0;
};

} // namespace

TEST_F(XmlInputTest, LongTextIsReadAndValidatedInLinearTime)
{
    const QString schema = home() + "text.xsd";
    WriteFile(
        schema,
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"d\"><xs:complexType>"
        "<xs:sequence><xs:element name=\"b\" type=\"xs:base64Binary\"/><xs:element name=\"s\" type=\"xs:string\"/>"
        "</xs:sequence></xs:complexType></xs:element></xs:schema>");
    // One base64 text node, and a text that the parser hands over a character at a time: character
    // references and comments between its characters.
    const auto read = [&](int mb) {
        QByteArray xml = "<d><b>" + QByteArray(mb << 20, 'A') + "</b><s>";
        xml += QByteArray("x&#13;<!---->").repeated((mb << 20) / 12) + "</s></d>";
        WriteFile(home() + "long.xml", xml);
        CTextCount text;
        const double start = ThreadSeconds();
        const CXmlReadResult result = XmlStreamFile(QFile::encodeName(home() + "long.xml").constData(),
                                                    QFile::encodeName(schema).constData(), text);
        const double seconds = ThreadSeconds() - start;
        EXPECT_EQ(result.status, CXmlReadResult::Read) << result.message;
        EXPECT_FALSE(result.invalid) << mb;
        EXPECT_EQ(text.bytes, std::size_t(mb << 20) + std::size_t((mb << 20) / 12) * 2) << mb;
        return seconds;
    };
    const double small = std::max(read(1), 0.001);
    const double large = read(8);
    RecordProperty("1 MB ms", int(small * 1000));
    RecordProperty("8 MB ms", int(large * 1000));
    EXPECT_LT(large, 3.0);
    EXPECT_LT(large / small, 20.0) << "eight times the text, " << large / small << " times the time";

    // Once the program is asked to end, a read ends at its next few kilobytes.
    const std::atomic<bool> ending{true};
    XmlSetAbortFlag(&ending);
    CTextCount text;
    const CXmlReadResult aborted =
        XmlStreamFile(QFile::encodeName(home() + "long.xml").constData(), QFile::encodeName(schema).constData(), text);
    XmlSetAbortFlag(nullptr);
    EXPECT_EQ(aborted.status, CXmlReadResult::Aborted);
    EXPECT_LT(text.bytes, 64u * 1024);
}

TEST(XmlFields, NumbersAreReadAsTheCLibraryReadsThemAndSixDecimalsMustFit)
{
    const std::pair<const char*, int> ints[] = {
        {"+-5", 0}, {"-+5", 0}, {"+5", 5}, {" -12x", -12}, {"", 0}, {"x1", 0}, {"99999999999", INT_MAX}};
    for (const auto& [text, expected] : ints) {
        EXPECT_EQ(XmlToInt(QString::fromLatin1(text)), expected) << text;
        EXPECT_EQ(XmlUtf8ToInt(text), expected) << text;
    }

    // Text that is no number reads 0, as atof reads it; what is not finite or beyond decimal(20,6)
    // is refused.
    const std::pair<std::string, std::optional<double>> decimals[] = {
        {"12.5", 12.5},
        {"abc", 0.0},
        {"+-1", 0.0},
        {"1e-999", 0.0},
        {"0." + std::string(400, '0') + "1", 0.0},
        {"-7.25x", -7.25},
        {"99999999999999.5", 99999999999999.5},
        {"nan", std::nullopt},
        {"-inf", std::nullopt},
        {"infinity", std::nullopt},
        {"1e999", std::nullopt},
        {"1" + std::string(400, '0'), std::nullopt},
        {"1e14", std::nullopt},
    };
    for (const auto& [text, expected] : decimals) {
        EXPECT_EQ(XmlToDecimal6(QString::fromStdString(text)), expected) << text.substr(0, 20);
        EXPECT_EQ(XmlUtf8ToDecimal6(text), expected) << text.substr(0, 20);
    }
    // Read from the document's bytes, any text reads as its characters read: blanks beyond ASCII, a
    // letter of another alphabet, money of any length.
    for (const std::string& text :
         std::vector<std::string>{"\u00A0 7.5\u2003", "\u00A0-12", " 3\u0416", "\u0661", "\t1.25\n", "-0.0001",
                                  std::string(80, '0') + "922337203685477.5807", "922337203685477.5808", "1.5x"}) {
        const QString chars = QString::fromStdString(text);
        EXPECT_EQ(XmlUtf8ToInt(text), XmlToInt(chars)) << text;
        EXPECT_EQ(XmlUtf8ToDecimal6(text), XmlToDecimal6(chars)) << text;
        EXPECT_EQ(XmlUtf8ToMoney(text), XmlToMoney(chars)) << text;
    }

    // A product list with such a number is refused whole, with the field named.
    for (const char* bad : {"nan", "1e999"}) {
        const XmlDocPtr doc = XmlParseMemory(QByteArray("<products><product><avRep>1</avRep></product><product><avRep>")
                                             + bad + "</avRep></product></products>");
        QString invalid;
        EXPECT_FALSE(ReadXmlList<CProductRecord>(xmlDocGetRootElement(doc.get()), &invalid)) << bad;
        EXPECT_EQ(invalid, QStringLiteral("Недопустимое число в поле «avRep»: ") + bad);
    }
}

TEST(TextConverters, ByteOrderMarksAreCharactersLikeAnyOther)
{
    for (const QString& text : {QStringLiteral("\uFEFFabc"), QStringLiteral("\uFFFEabc"), QStringLiteral("a\uFEFF")}) {
        const QByteArray utf8 = UnicodeToUtf8(text);
        EXPECT_EQ(utf8, text.toUtf8());
        EXPECT_EQ(Utf8ToUnicode(utf8), text) << utf8.toHex().toStdString();
        EXPECT_EQ(UnicodeToUtf8(Utf8ToUnicode(utf8)), utf8);
    }
}
