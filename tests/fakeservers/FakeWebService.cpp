/*
 * Acts as a web service on the fake HTTP server, with two canned GET endpoints that wrap a stored
 * series list or version record in JSON, and a POST endpoint that stores feedback objects. Every
 * other path or method gets a plain-text 404.
 */
#include "FakeWebService.h"

#include <QJsonDocument>

namespace FakeServers {

// Stored without a leading slash, as HttpRequest::path is.
const QString FakeWebService::kSeriesPath = QStringLiteral("api/official/app/version/support/series");
const QString FakeWebService::kCheckPath = QStringLiteral("api/official/app/version/support/check");
const QString FakeWebService::kFeedbackPath = QStringLiteral("api/common/feedback");

FakeWebService::FakeWebService(QObject *parent)
    : FakeHttpServer(parent)
    , m_series(QJsonArray{QJsonObject{{"seriesId", 12}, {"platform", "Mac"}, {"desc", "Mac"}}})
    , m_versionInfo(QJsonObject{{"buildNumber", "1.0.0"},
                                {"downloadUrl", "http://download.invalid/quavdesk"},
                                {"releaseDate", "2024-01-01"},
                                {"softwareSize", "10MB"},
                                {"isForce", false}})
{
}

// Path and method must both match; for example, a POST to the series path falls through to the
// 404.
HttpAnswer FakeWebService::handle(const HttpRequest &request)
{
    if (request.path == kSeriesPath && request.method == "GET")
        return HttpAnswer::json(QJsonObject{{"code", 1000}, {"msg", "success"}, {"data", m_series}});
    if (request.path == kCheckPath && request.method == "GET")
        return HttpAnswer::json(QJsonObject{{"code", 1000}, {"msg", "success"}, {"data", m_versionInfo}});
    if (request.path == kFeedbackPath && request.method == "POST") {
        const QJsonDocument body = QJsonDocument::fromJson(request.body);
        // A body that does not parse as a JSON object gets a JSON error answer, which keeps
        // HttpAnswer::json's default status 200, and is not stored.
        if (!body.isObject())
            return HttpAnswer::json(QJsonObject{{"code", 1002}, {"msg", "bad body"}});
        m_feedbacks.append(body.object());
        // The preset feedback answer bytes are sent as they are, labelled application/json whether
        // or not they parse.
        HttpAnswer answer{200, {}, m_feedbackAnswer};
        answer.setHeader("Content-Type", "application/json");
        return answer;
    }
    HttpAnswer missing{404, {}, "not found"};
    missing.setHeader("Content-Type", "text/plain");
    return missing;
}

} // namespace FakeServers
