// Update manifest, link resolution and the demo film site.
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "service/file_sender.h"
#include "service/reply.h"
#include "service/service.h"

namespace zunvo::service {

namespace {
std::string ReadWhole(const std::filesystem::path& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

void Manifest(ServiceContext& context, const httplib::Request&, httplib::Response& res) {
    // Read at every request: the operator edits the file while the service runs.
    bool ok = false;
    std::string text = ReadWhole(context.manifestPath, ok);
    if (!ok) {
        SendError(res, 404, "no update manifest");
        return;
    }
    res.set_content(text, "text/plain; charset=utf-8");
}

// The files the update manifest offers: whatever the operator put in the data
// folder's download/ folder, by name, never anything outside it.
void Download(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches.size() > 1 ? req.matches[1].str() : std::string();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        SendError(res, 404, "没有这个文件");
        return;
    }
    const std::filesystem::path path = context.config.data / "download" / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        SendError(res, 404, "没有这个文件");
        return;
    }
    SendFile(req, res, path, SendPace{context.config.rateLimit, &context.stopping});
}

void ResolveLink(ServiceContext&, const httplib::Request& req, httplib::Response& res) {
    auto url = QueryFields(req).Get("url");
    if (!url || url->empty()) {
        SendError(res, 400, "缺少 url");
        return;
    }
    if (!StartsWithNoCase(*url, "http://") && !StartsWithNoCase(*url, "https://")) {
        SendError(res, 400, "只解析 http 和 https 地址");
        return;
    }
    if (url->find_first_of("\r\n") != std::string::npos) {
        SendError(res, 400, "地址含有换行");
        return;
    }
    // The files this service offers are already direct addresses.
    res.set_content(*url, "text/plain; charset=utf-8");
}

std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
           HtmlEscape(title) +
           "</title><style>body{font-family:sans-serif;margin:1.5em;}table{border-collapse:"
           "collapse;}td,th{border-bottom:1px solid #ccc;padding:.4em .8em;text-align:left;}"
           "</style></head><body>" +
           body + "</body></html>\n";
}

void FilmSite(ServiceContext& context, const httplib::Request&, httplib::Response& res) {
    const std::string& base = context.publicBase;
    std::string rows;
    for (const TorrentRecord& torrent : context.store.AllTorrents()) {
        std::string magnet =
            "magnet:?xt=urn:btih:" + torrent.infoHash + "&dn=" + PercentEncode(torrent.name);
        rows += "<tr><td>" + HtmlEscape(torrent.name) + "</td><td><a class=\"magnet\" href=\"" +
                HtmlEscape(magnet) + "\">磁力链接</a></td><td><a class=\"cloudplay\" href=\"" +
                HtmlEscape(base + "/nplay.html?url=bt%3A%2F%2F" + torrent.infoHash) +
                "\" target=\"_blank\">云播</a></td><td><a class=\"torrent\" href=\"" +
                HtmlEscape(base + "/torrent/" + torrent.infoHash + ".torrent") +
                "\">种子文件</a></td></tr>\n";
    }
    if (rows.empty()) {
        rows = "<tr><td colspan=\"4\">片库是空的。</td></tr>\n";
    }
    std::string body =
        "<h1>zunvo 演示片库</h1><p>本页列出演示服务的媒体库。点磁力链接即可在 zunvo影音 "
        "中播放。</p><table><tr><th>影片</th><th>磁力</th><th>云播</th><th>种子</th></tr>\n" +
        rows + "</table><p><a id=\"popup\" href=\"" +
        HtmlEscape(base + "/film-download/popup.html") +
        "\" target=\"_blank\" onclick=\"window.open(this.href);return false;\">弹出窗口示例</a>"
        "</p>";
    res.set_content(Page("zunvo 演示片库", body), "text/html; charset=utf-8");
}

void Popup(ServiceContext& context, const httplib::Request&, httplib::Response& res) {
    res.set_content(Page("弹出窗口", "<p>这是一个弹出窗口。</p><p><a href=\"" +
                                         HtmlEscape(context.publicBase + "/film-download/") +
                                         "\">回到片库</a></p>"),
                    "text/html; charset=utf-8");
}

void CloudPlay(ServiceContext&, const httplib::Request& req, httplib::Response& res) {
    std::string url = QueryFields(req).Get("url").value_or("");
    res.set_content(Page("云播", "<p>云播地址：" + HtmlEscape(url) + "</p>"),
                    "text/html; charset=utf-8");
}
}  // namespace

std::string DefaultManifest(const std::string& publicBase) {
    Json::Value manifest;
    manifest["version"] = 30;
    manifest["msg_type"] = 1;
    manifest["name"] = "2.7.1";
    manifest["dest"] = "1. 修复了一些已知问题\n2. 播放更流畅";
    manifest["url"] = publicBase + "/film-download/";
    Json::Value file;
    file["name"] = "zunvo影音";
    file["url"] = publicBase + "/download/zunvo影音";
    manifest["File"].append(file);
    Json::StreamWriterBuilder builder;
    builder["emitUTF8"] = true;
    return Json::writeString(builder, manifest) + "\n";
}

void RegisterSiteRoutes(httplib::Server& server, ServiceContext& context) {
    server.Get("/zazaderazud/update.txt", WithContext(context, Manifest));
    server.Get("/download/([^/]+)", WithContext(context, Download));
    server.Get("/ruzezov/", WithContext(context, ResolveLink));
    server.Get("/", WithContext(context, FilmSite));
    server.Get("/film-download/", WithContext(context, FilmSite));
    server.Get("/film-download/popup.html", WithContext(context, Popup));
    server.Get("/nplay.html", WithContext(context, CloudPlay));
}

}  // namespace zunvo::service
