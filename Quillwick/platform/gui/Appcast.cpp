#include "Quillwick/platform/gui/Appcast.h"

#include <algorithm>

#include <QStringList>

#include <pugixml.hpp>

namespace qw {
namespace {

// Declarations, comments and processing instructions are left out: a feed needs none, and a document
// type declaration is kept only so that it can be refused.
constexpr unsigned parseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                  pugi::parse_eol | pugi::parse_doctype;

// How often the walk looks whether it is still wanted.
constexpr qsizetype cancelEvery = 4096;

// Offsets count into the parser's buffer, which holds the feed's own bytes only when they were UTF-8.
class Locator {
public:
    Locator(const QByteArray& xml, pugi::xml_encoding encoding) : xml_(xml), exact_(encoding == pugi::encoding_utf8) {}

    Appcast::ParseError error(std::ptrdiff_t offset, QString what) const {
        if (what.endsWith(u'.'))
            what.chop(1);
        if (!exact_ || offset < 0)
            return Appcast::ParseError(what.toStdString());
        const qsizetype line = QByteArrayView(xml_).first(std::min<qsizetype>(offset, xml_.size())).count('\n') + 1;
        return Appcast::ParseError(QStringLiteral("line %1: %2").arg(line).arg(what).toStdString());
    }
    Appcast::ParseError error(pugi::xml_node node, const QString& what) const { return error(node.offset_debug(), what); }

private:
    const QByteArray& xml_;
    bool exact_;
};

// Elements and attributes are matched without their namespace prefix.
std::string_view localName(const char* name) {
    const std::string_view qualified(name);
    const std::size_t colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

bool declaresNamespace(pugi::xml_attribute attribute) {
    const std::string_view name(attribute.name());
    return name == "xmlns" || name.starts_with("xmlns:");
}

QString text(const char* value) { return QString::fromUtf8(value); }

void checkCancelled(const std::atomic<bool>* cancelled) {
    if (cancelled && cancelled->load(std::memory_order_relaxed))
        throw Appcast::ParseError("the check was stopped");
}

// The node after `node` in document order, within `top`, without a frame per level: feeds of nested
// tags well under the size cap would overflow the stack.
pugi::xml_node following(pugi::xml_node node, pugi::xml_node top) {
    if (node.first_child())
        return node.first_child();
    for (; node && node != top; node = node.parent())
        if (node.next_sibling())
            return node.next_sibling();
    return {};
}

// What no real feed holds, judged on what the parser read, in one pass over the whole document.
void checkBounds(const pugi::xml_document& document, const Locator& at, const std::atomic<bool>* cancelled) {
    qsizetype elements = 0, seen = 0;
    for (pugi::xml_node node = document.first_child(); node; node = following(node, document)) {
        if (++seen % cancelEvery == 0)
            checkCancelled(cancelled);
        if (node.type() == pugi::node_doctype)
            throw at.error(node, QStringLiteral("the feed has a document type declaration, which no update feed needs"));
        if (node.type() != pugi::node_element)
            continue;
        if (++elements > Appcast::elementsMax)
            throw at.error(node, QStringLiteral("the feed has more than %1 elements").arg(Appcast::elementsMax));
        qsizetype attributes = 0;
        for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute())
            if (++attributes > Appcast::attributesMax)
                throw at.error(node, QStringLiteral("an element has more than %1 attributes").arg(Appcast::attributesMax));
    }
}

QUrl webUrl(const QString& text) {
    if (text.size() > Appcast::urlMax)
        return {};
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const bool web = url.isValid() && !url.host().isEmpty() && (url.scheme() == u"https" || url.scheme() == u"http");
    return web ? url : QUrl();
}

// The text of an element and everything inside it.
QString elementText(pugi::xml_node element) {
    QByteArray bytes;
    for (pugi::xml_node node = element.first_child(); node; node = following(node, element))
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            bytes += node.value();
    return QString::fromUtf8(bytes);
}

std::optional<Appcast::Item> readItem(pugi::xml_node element) {
    Appcast::Item item;
    QString version, shortVersion, notes;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::string_view name = localName(child.name());
        if (name == "enclosure") {
            for (pugi::xml_attribute attribute : child.attributes()) {
                if (declaresNamespace(attribute))
                    continue;
                const std::string_view key = localName(attribute.name());
                const QString value = text(attribute.value()).trimmed();
                if (key == "url")
                    item.url = webUrl(value);
                else if (key == "length")
                    item.length = value.toLongLong();
                else if (key == "version")
                    item.version = value;
                else if (key == "shortVersionString")
                    item.shortVersion = value;
                else if (key == "edSignature")
                    item.edSignature = value;
            }
            continue;
        }
        QString* field = name == "title"                ? &item.title
                         : name == "version"            ? &version
                         : name == "shortVersionString" ? &shortVersion
                         : name == "releaseNotesLink"   ? &notes
                                                        : nullptr;
        if (field)
            *field = elementText(child).trimmed();
    }
    item.releaseNotes = webUrl(notes);
    if (!version.isEmpty())
        item.version = version;
    if (!shortVersion.isEmpty())
        item.shortVersion = shortVersion;
    if (item.shortVersion.isEmpty())
        item.shortVersion = item.version;
    if (item.version.isEmpty() || item.url.isEmpty() || item.version.size() > Appcast::versionMax ||
        item.shortVersion.size() > Appcast::versionMax)
        return std::nullopt;
    return item;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// How many characters from `from` are (or, with digits false, are not) ASCII digits.
qsizetype digitRun(QStringView text, qsizetype from = 0, bool digits = true) {
    qsizetype end = from;
    while (end < text.size() && isDigit(text[end]) == digits)
        ++end;
    return end - from;
}

// Digit strings as numbers of any length; no digits counts as 0.
int compareNumbers(QStringView x, QStringView y) {
    while (!x.isEmpty() && x.front() == u'0')
        x = x.sliced(1);
    while (!y.isEmpty() && y.front() == u'0')
        y = y.sliced(1);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    const int order = x.compare(y);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Alternating runs of text and digits, text by its characters and digits as numbers; the shorter of
// two otherwise equal suffixes comes first.
int compareSuffixes(QStringView x, QStringView y) {
    bool digits = false;
    while (!x.isEmpty() && !y.isEmpty()) {
        const qsizetype xRun = digitRun(x, 0, digits), yRun = digitRun(y, 0, digits);
        int order = digits ? compareNumbers(x.first(xRun), y.first(yRun)) : x.first(xRun).compare(y.first(yRun));
        if (order != 0)
            return order < 0 ? -1 : 1;
        x = x.sliced(xRun);
        y = y.sliced(yRun);
        digits = !digits;
    }
    return x.isEmpty() == y.isEmpty() ? 0 : x.isEmpty() ? -1 : 1;
}

}  // namespace

Appcast Appcast::parse(const QByteArray& xml, const std::atomic<bool>* cancelled) {
    // The parser's time and memory grow in step with the feed, whatever it holds; the bounds are kept
    // on what it read, never on a reading of our own.
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(xml.constData(), std::size_t(xml.size()), parseOptions);
    const Locator at(xml, parsed.encoding);
    if (!parsed)
        throw at.error(parsed.offset, QString::fromUtf8(parsed.description()));
    checkBounds(document, at, cancelled);
    pugi::xml_node root;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element)
            continue;
        if (root)
            throw at.error(node, QStringLiteral("the document goes on after the feed"));
        root = node;
    }
    if (localName(root.name()) != "rss")
        throw at.error(root, QStringLiteral("the document is not an RSS feed"));
    Appcast feed;
    bool channel = false;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || localName(child.name()) != "channel")
            continue;
        channel = true;
        for (pugi::xml_node item = child.first_child(); item; item = item.next_sibling()) {
            checkCancelled(cancelled);
            if (item.type() == pugi::node_element && localName(item.name()) == "item")
                if (auto read = readItem(item))
                    feed.items.push_back(std::move(*read));
        }
    }
    if (!channel)
        throw at.error(root, QStringLiteral("the feed has no channel"));
    return feed;
}

std::optional<Appcast::Item> Appcast::newest() const {
    const auto found = std::max_element(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return compareVersions(a.version, b.version) < 0;
    });
    if (found == items.end())
        return std::nullopt;
    return *found;
}

int Appcast::compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.trimmed().split(u'.');
    const QStringList right = b.trimmed().split(u'.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QStringView x = i < left.size() ? QStringView(left[i]) : QStringView(u"0");
        const QStringView y = i < right.size() ? QStringView(right[i]) : QStringView(u"0");
        const qsizetype xDigits = digitRun(x), yDigits = digitRun(y);
        if (const int order = compareNumbers(x.first(xDigits), y.first(yDigits)); order != 0)
            return order;
        const QStringView xRest = x.sliced(xDigits), yRest = y.sliced(yDigits);
        // A suffix makes a pre-release of the plain number.
        if (xRest.isEmpty() != yRest.isEmpty())
            return xRest.isEmpty() ? 1 : -1;
        if (const int order = compareSuffixes(xRest, yRest); order != 0)
            return order;
    }
    return 0;
}

}  // namespace qw
