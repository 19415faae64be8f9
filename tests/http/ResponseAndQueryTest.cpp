// Pure parts of the request base: URL joining, query strings, answer mapping,
// content decoding and the redaction of passwords.

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "QVHttpBaseRequest.h"
#include "QVHttpBaseResponse.h"
#include "QVQueryString.h"

namespace {

// Replaces the base-class hooks with public fields, so completeUrl can be driven directly from the
// test.
class HookRequest : public QVHttpBaseRequest {
public:
    QString base;
    QString path;
    QVariantMap arguments;
    // Zero keeps the arguments out of the URL; a nonzero value appends them as a query.
    qint64 splicing = 0;
    QString requestBaseUrl() const override { return base; }
    QString requestSuffixUrl() const override { return path; }
    QVariantMap requestAppendArgument() const override { return arguments; }
    qint64 splicingUrlType() const override { return splicing; }
};

// Text that is not valid JSON gives an empty object, so every member of the result takes its
// default.
QVHttpBaseResponse mapped(const char *json)
{
    return QVHttpBaseResponse::fromJsonObject(QJsonDocument::fromJson(json).object());
}

} // namespace

TEST(RequestBaseHooks, BaseAnswersAreTheDefaults)
{
    QVHttpBaseRequest request;
    EXPECT_EQ(request.requestBaseUrl(), QString());
    EXPECT_EQ(request.requestSuffixUrl(), QString());
    EXPECT_TRUE(request.requestHeader().isEmpty());
    EXPECT_TRUE(request.requestAppendArgument().isEmpty());
    EXPECT_EQ(request.httpRequestType(), QVHttpBaseRequest::GET);
    EXPECT_DOUBLE_EQ(request.requestTimeoutInterval(), 8.0);
    EXPECT_EQ(request.splicingUrlType(), 0);
    EXPECT_FALSE(request.handleErrorCode(1000));
    EXPECT_FALSE(request.handleErrorCode(1002));
    // Among the codes tried, only 1001 is reported as handled by the base class.
    EXPECT_TRUE(request.handleErrorCode(1001));
}

TEST(RequestBaseHooks, CompleteUrlJoinsWithOneSlashAndAddsArgumentsOnlyWhenSplicing)
{
    HookRequest request;
    request.base = QStringLiteral("http://10.0.0.5:8652");
    request.path = QStringLiteral("api/glimra/fileShare/functions");
    request.arguments = {{"b", "2"}, {"a", "x y"}};
    EXPECT_EQ(request.completeUrl(), QStringLiteral("http://10.0.0.5:8652/api/glimra/fileShare/functions"));
    request.splicing = 1;
    // Arguments are appended in key order (a before b, since QVariantMap sorts) with the space as
    // %20. The base, which has no trailing slash, and the path, which has no leading slash, are
    // joined by exactly one "/".
    EXPECT_EQ(request.completeUrl(), QStringLiteral("http://10.0.0.5:8652/api/glimra/fileShare/functions?a=x%20y&b=2"));
    request.arguments.clear();
    // With no arguments, no "?" is added even while splicing is on.
    EXPECT_EQ(request.completeUrl(), QStringLiteral("http://10.0.0.5:8652/api/glimra/fileShare/functions"));
}

TEST(QueryString, ValuesEscapeExactlyTheReservedSetAndKeysKeepTheQuerySet)
{
    const QString value = QStringLiteral("!*'();:@&=+$,/?%#[] -_.~aZ9");
    // Keys are sorted, so "a:b/c" comes before "k". The key keeps its ':' and '/' while the value
    // escapes them.
    const QString query = QVQueryString::queryStringWithParameters({{"k", value}, {"a:b/c", 5}});
    // Every reserved character is escaped, '%' itself included as %25, and a space becomes %20
    // rather than '+'. Letters, digits and -_.~ stay as they are.
    EXPECT_EQ(query, QStringLiteral("a:b/c=5&k=%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20-_.~aZ9"));
    // Non-ASCII text goes as its UTF-8 bytes.
    EXPECT_EQ(QVQueryString::queryStringWithParameters({{"name", QStringLiteral("Quav投屏")}}),
              QStringLiteral("name=Quav%E6%8A%95%E5%B1%8F"));
}

TEST(QueryString, FormEncodingKeepsOnlyUnreservedSlashAndQuestionMark)
{
    // Unlike query values, the form encoding leaves '/' and '?' alone but still escapes &, =,
    // space and #.
    EXPECT_EQ(QVQueryString::formEncodedParameters({{"pwd", "12&34=5 6#/?"}, {"rootKey", "Root-Encrypt"}}),
              QByteArray("pwd=12%2634%3D5%206%23/?&rootKey=Root-Encrypt"));
    EXPECT_TRUE(QVQueryString::formEncodedParameters({}).isEmpty());
}

TEST(QueryString, HelpersWithoutCallersSplitStrictlyAndAppend)
{
    // The pair a=b c after the second '?' is read, and its space is kept as %20. "bad" has no '='
    // and "c=d=e" has two, so both are dropped. "e=" keeps an empty value.
    const QVariantMap split =
        QVQueryString::parametersFromUrlString(QStringLiteral("http://h/p?x=1?a=b c&bad&c=d=e&e="));
    EXPECT_EQ(split.value("a").toString(), QStringLiteral("b%20c"));
    EXPECT_EQ(split.value("e").toString(), QString());
    EXPECT_FALSE(split.contains("bad"));
    EXPECT_FALSE(split.contains("c"));
    EXPECT_TRUE(QVQueryString::parametersFromUrlString(QStringLiteral("http://h/p")).isEmpty());

    // A nested list is written as compact JSON with sorted keys and then escaped. Null becomes an
    // empty value, and '/' is escaped as %2F, unlike in the form encoding.
    const QVariantMap strict{
        {"list", QVariantList{QVariantMap{{"b", 1}, {"a", 2}}}}, {"none", QVariant::fromValue(nullptr)}, {"s", "a/b"}};
    EXPECT_EQ(QVQueryString::strictQueryStringWithParameters(strict),
              QStringLiteral("list=%5B%7B%22a%22%3A2%2C%22b%22%3A1%7D%5D&none=&s=a%2Fb"));
    EXPECT_EQ(QVQueryString::urlStringByAppendingParameters(QStringLiteral("http://h/p"), {{"a", "1"}}),
              QStringLiteral("http://h/p?a=1"));
}

TEST(ResponseMapping, MembersMapByNameWithNumbersOrNumericTexts)
{
    // The code arrives as the text "206" and byteStart as "1048576"; both map to numbers.
    QVHttpBaseResponse response = mapped(R"({"msg":"ok","code":"206","data":[1],"body":{"x":1},
                                            "content":{"upload":true},"byteStart":"1048576"})");
    EXPECT_EQ(response.msg, QStringLiteral("ok"));
    EXPECT_EQ(response.code, 206);
    EXPECT_TRUE(response.data.isArray());
    EXPECT_TRUE(response.body.isObject());
    EXPECT_TRUE(response.content.isObject());
    ASSERT_TRUE(response.byteStart.has_value());
    EXPECT_EQ(*response.byteStart, 1048576);

    response = mapped(R"({"content":null})");
    // A missing code gives 0. An explicit null content stays null, while missing data stays
    // undefined.
    EXPECT_EQ(response.code, 0);
    EXPECT_TRUE(response.content.isNull());
    EXPECT_TRUE(response.data.isUndefined());
    EXPECT_FALSE(response.byteStart.has_value());
}

TEST(ResponseMapping, HostileMemberTypesGiveZeroOrNothing)
{
    EXPECT_EQ(mapped(R"({"code":"abc"})").code, 0);
    EXPECT_EQ(mapped(R"({"code":{"x":1}})").code, 0);
    EXPECT_EQ(mapped(R"({"code":[200]})").code, 0);
    EXPECT_EQ(mapped(R"({"code":1e300})").code, 0);
    // Text, objects, arrays and the out-of-range 1e300 all give 0, while a fractional code is
    // truncated, so 200.7 gives 200.
    EXPECT_EQ(mapped(R"({"code":200.7})").code, 200);
    EXPECT_EQ(mapped(R"({"msg":{"x":1}})").msg, QString());
    // byteStart is stricter than code: a fraction, a non-numeric text, a boolean and a value
    // beyond qint64 all give no value.
    EXPECT_FALSE(mapped(R"({"byteStart":10.5})").byteStart.has_value());
    EXPECT_FALSE(mapped(R"({"byteStart":"ten"})").byteStart.has_value());
    EXPECT_FALSE(mapped(R"({"byteStart":true})").byteStart.has_value());
    EXPECT_FALSE(mapped(R"({"byteStart":1e30})").byteStart.has_value());
    // A negative offset is kept for the caller to refuse.
    EXPECT_EQ(mapped(R"({"byteStart":-5})").byteStart, std::optional<qint64>(-5));
}

TEST(ResponseMapping, ContentTextBecomesObjectOrArrayAndOtherTextStays)
{
    QVHttpBaseResponse response = mapped(R"({"code":200,"content":"{\"upload\":true,\"download\":false}"})");
    // Content given as text is parsed in place only when the text yields an object or an array.
    response.decodeContentText();
    ASSERT_TRUE(response.content.isObject());
    EXPECT_TRUE(response.content.toObject().value("upload").toBool());

    response = mapped(R"({"content":"[{\"absPath\":\"Root-Local/a\"}]"})");
    response.decodeContentText();
    ASSERT_TRUE(response.content.isArray());
    EXPECT_EQ(response.content.toArray().size(), 1);

    // Texts that parse to a scalar, fail to parse or are blank keep the original string, even the
    // text "null".
    for (const char *text : {"null", "", "1234", "AB12", "true", "\"x\"", "{broken", " "}) {
        QJsonObject object{{"content", QString::fromUtf8(text)}};
        response = QVHttpBaseResponse::fromJsonObject(object);
        response.decodeContentText();
        ASSERT_TRUE(response.content.isString()) << text;
        EXPECT_EQ(response.content.toString(), QString::fromUtf8(text));
    }

    // Content that already is a value stays as it is.
    response = mapped(R"({"content":{"checkRes":false}})");
    response.decodeContentText();
    EXPECT_FALSE(response.content.toObject().value("checkRes").toBool(true));
    response = mapped(R"({"content":42})");
    response.decodeContentText();
    EXPECT_EQ(response.content.toInt(), 42);
}

TEST(JsonValue, BoolAndIntegerReadingsTolerateTexts)
{
    using namespace QVJsonValue;
    // Numbers count by being nonzero. The texts "true", "YES" and "007" read true, while "0",
    // "false" and the empty text read false. Null, undefined and objects read false.
    EXPECT_TRUE(boolValue(QJsonValue(true)));
    EXPECT_TRUE(boolValue(QJsonValue(2)));
    EXPECT_TRUE(boolValue(QJsonValue("true")));
    EXPECT_TRUE(boolValue(QJsonValue("YES")));
    EXPECT_TRUE(boolValue(QJsonValue("007")));
    EXPECT_FALSE(boolValue(QJsonValue("0")));
    EXPECT_FALSE(boolValue(QJsonValue("false")));
    EXPECT_FALSE(boolValue(QJsonValue("")));
    EXPECT_FALSE(boolValue(QJsonValue(QJsonValue::Null)));
    EXPECT_FALSE(boolValue(QJsonValue(QJsonValue::Undefined)));
    EXPECT_FALSE(boolValue(QJsonValue(QJsonObject{{"x", true}})));
    EXPECT_EQ(integerValue(QJsonValue("12")), std::optional<qint64>(12));
    // Surrounding spaces are ignored and a fraction is truncated, so " 12.9 " gives 12. Arrays
    // give nothing.
    EXPECT_EQ(integerValue(QJsonValue(" 12.9 ")), std::optional<qint64>(12));
    EXPECT_EQ(integerValue(QJsonValue("x")), std::nullopt);
    EXPECT_EQ(integerValue(QJsonValue(QJsonArray{1})), std::nullopt);
    // Asking a non-object for a member gives undefined rather than failing.
    EXPECT_TRUE(member(QJsonValue(QJsonArray{1}), "upload").isUndefined());
    EXPECT_TRUE(member(QJsonValue(QJsonObject{{"upload", true}}), "upload").toBool());
}

TEST(Redaction, PasswordsNeverReachTheLogForm)
{
    // The values of "pwd", in either letter case, and of "password" are replaced by "***". Other
    // parameters and the fragment are kept, and "pwd=" in the path before any '?' is left alone.
    EXPECT_EQ(QVHttpBaseRequest::redactedUrl(QStringLiteral("http://h/p?pwd=123456&rootKey=R&PWD=9#f")),
              QStringLiteral("http://h/p?pwd=***&rootKey=R&PWD=***#f"));
    EXPECT_EQ(QVHttpBaseRequest::redactedUrl(QStringLiteral("http://h/p?a=1&password=x")),
              QStringLiteral("http://h/p?a=1&password=***"));
    EXPECT_EQ(QVHttpBaseRequest::redactedUrl(QStringLiteral("http://h/pwd=1")), QStringLiteral("http://h/pwd=1"));
    // Only the password entry is replaced; every other key passes through unchanged.
    const QVariantMap redacted =
        QVHttpBaseRequest::redactedParameters({{"pwd", "123456"}, {"rootKey", "Root-Encrypt"}});
    EXPECT_EQ(redacted.value("pwd").toString(), QStringLiteral("***"));
    EXPECT_EQ(redacted.value("rootKey").toString(), QStringLiteral("Root-Encrypt"));
}
