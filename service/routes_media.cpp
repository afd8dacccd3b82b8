// Torrent listing, stream addresses, catalogue lookup and the streams themselves.
#include <httplib.h>

#include <algorithm>
#include <climits>

#include "service/file_sender.h"
#include "service/reply.h"
#include "service/service.h"
#include "service/swarm_stream.h"

namespace zunvo::service {

namespace fs = std::filesystem;

namespace {
constexpr const char* kCookieName = "FTN5K";
constexpr const char* kNoStreamCookie = "FTN5K=00000000";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string StreamKey(const std::string& infoHash, int index) {
    return "t:" + infoHash + ":" + std::to_string(index);
}
std::string FilmKey(const std::string& sha1) {
    return "f:" + sha1;
}

std::optional<TorrentFile> FindFile(ServiceContext& context, const std::string& infoHash,
                                    int index) {
    for (const TorrentFile& file : context.store.TorrentFiles(infoHash)) {
        if (file.index == index && !file.isPad) {
            return file;
        }
    }
    return std::nullopt;
}

// The file's place in the library, refused when it resolves outside the
// library folder (a symbolic link pointing elsewhere, for example).
std::optional<ResolvedPath> LibraryFile(ServiceContext& context, const TorrentFile& file) {
    return ResolveWithin(context.config.library, context.config.library / file.libraryPath);
}

std::string LeafName(const std::string& pathInTorrent) {
    return fs::path(pathInTorrent).filename().string();
}

void Listing(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
    auto hash = QueryFields(req).Get("hash");
    if (!hash) {
        SendError(res, 400, "缺少 hash");
        return;
    }
    std::string infoHash = Lower(*hash);
    Json::Value reply;
    reply["info_hash"] = infoHash;
    reply["subfile_list"] = Json::Value(Json::arrayValue);
    int count = 0;
    if (context.store.FindTorrent(infoHash)) {
        for (const TorrentFile& file : context.store.TorrentFiles(infoHash)) {
            if (file.isPad) {
                continue;
            }
            Json::Value entry;
            entry["torrent_index"] = file.index;
            entry["filename"] = PercentEncode(file.pathInTorrent);
            reply["subfile_list"].append(entry);
            ++count;
        }
    } else if (context.swarm) {
        count = ListSwarmTorrent(*context.swarm, infoHash, reply);
    }
    reply["record_num"] = count;
    SendJson(res, reply);
}

void NoStream(httplib::Response& res, std::string_view info) {
    Json::Value entry;
    entry["url"] = "";
    entry["cookie"] = kNoStreamCookie;
    entry["name"] = "";
    Json::Value reply;
    reply["status"] = 0;
    reply["info"] = std::string(info);
    reply["data"].append(entry);
    SendJson(res, reply, 404);
}

void StreamAddress(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
    FormFields query = QueryFields(req);
    auto hash = query.Get("hash");
    auto indexText = query.Get("index");
    if (!hash || !indexText) {
        SendError(res, 400, "缺少 hash 或 index");
        return;
    }
    auto index = ParseInteger(*indexText, INT_MIN, INT_MAX);
    if (!index) {
        SendError(res, 400, "index 应为整数");
        return;
    }
    std::string infoHash = Lower(*hash);
    auto file = FindFile(context, infoHash, static_cast<int>(*index));
    std::string refusal = "没有这个文件";
    if (!file && context.swarm && !context.store.FindTorrent(infoHash)) {
        file = PrepareSwarmStream(*context.swarm, infoHash, static_cast<int>(*index), refusal);
    }
    if (!file) {
        NoStream(res, refusal);
        return;
    }
    std::string name = LeafName(file->pathInTorrent);
    StreamTickets::Ticket ticket = context.tickets.Issue(StreamKey(infoHash, file->index));
    Json::Value entry;
    entry["url"] = context.publicBase + "/stream/" + infoHash + "/" + std::to_string(file->index) +
                   "/" + PercentEncode(name) + "?e=" + std::to_string(ticket.expires);
    entry["cookie"] = std::string(kCookieName) + "=" + ticket.value;
    entry["name"] = name;
    Json::Value reply;
    reply["status"] = 1;
    reply["data"].append(entry);
    // The client reads a reply of 80 bytes or fewer as "no stream"; the
    // members with the 40-character hash in the url and the 14-character
    // cookie keep every reply above 110 bytes even with an empty base.
    SendJson(res, reply);
}

// The catalogue lookup reply: com_url first, so the client's scan finds its
// "/blackcat" end inside it, then com_cookie with a quoted value.
void CatalogueLookup(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
    FormFields query = QueryFields(req);
    auto sha = query.Get("sha");
    if (!sha) {
        SendError(res, 400, "缺少 sha");
        return;
    }
    std::string sha1 = Lower(*sha);
    auto film = context.store.FindFilm(sha1);
    std::optional<TorrentFile> file;
    std::string refusal = "没有这部影片";
    if (film) {
        file = FindFile(context, film->torrentHash, film->fileIndex);
        // A catalogue film the library does not hold comes from the swarm.
        if (!file && context.swarm && !context.store.FindTorrent(Lower(film->torrentHash))) {
            file = PrepareSwarmStream(*context.swarm, Lower(film->torrentHash), film->fileIndex,
                                      refusal);
        }
    }
    if (!file) {
        SendError(res, 404, refusal);
        return;
    }
    std::string filename = query.Get("filename").value_or("blackcat");
    // The expiry is a path segment: the client keeps the address up to
    // "/blackcat" and drops anything after it.
    StreamTickets::Ticket ticket = context.tickets.Issue(FilmKey(sha1));
    std::string comUrl = context.CatalogueUrl() + "ftn_handler/" + sha1 + "/" +
                         std::to_string(ticket.expires) + "/" +
                         PercentEncode(filename.empty() ? "blackcat" : filename);
    const std::string& cookie = ticket.value;
    std::string text = "{\"com_url\":" + ToJson(Json::Value(comUrl)) +
                       ",\"com_cookie\":" + ToJson(Json::Value(cookie)) +
                       ",\"name\":" + ToJson(Json::Value(film->name)) +
                       ",\"size\":" + ToJson(Json::Value(std::to_string(film->size))) +
                       ",\"status\":1}";
    res.set_content(text, "application/json; charset=utf-8");
}

bool CookieAdmits(ServiceContext& context, const httplib::Request& req, const std::string& key,
                  const std::string& expires) {
    if (!req.has_header("Cookie")) {
        return false;
    }
    for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        auto value = CookieValue(req.get_header_value("Cookie", i), kCookieName);
        if (value && context.tickets.Admits(key, expires, *value)) {
            return true;
        }
    }
    return false;
}

// Hands the sending of a checked file to the front server (sendfile, Range,
// pacing) without holding a thread of ours: PREFIX and the path relative to
// the folder the prefix is aliased to, each segment percent-encoded.
void SendAccelRedirect(ServiceContext& context, httplib::Response& res, const std::string& prefix,
                       const std::string& relative) {
    std::string target = prefix;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        std::size_t end = slash == std::string::npos ? relative.size() : slash;
        target += PercentEncode(relative.substr(start, end - start));
        if (slash == std::string::npos) {
            break;
        }
        target += '/';
        start = slash + 1;
    }
    res.status = 200;
    res.set_header("X-Accel-Redirect", target);
    if (context.config.rateLimit > 0) {
        res.set_header("X-Accel-Limit-Rate", std::to_string(context.config.rateLimit));
    }
}

void SendLibraryFile(ServiceContext& context, const httplib::Request& req, httplib::Response& res,
                     const TorrentFile& file) {
    auto resolved = LibraryFile(context, file);
    if (!resolved) {
        SendError(res, 403, "refused path");
        return;
    }
    if (!context.config.accelRedirect.empty()) {
        // The front server sends the checked file, by its path in the library.
        SendAccelRedirect(context, res, context.config.accelRedirect, resolved->Relative());
        return;
    }
    SendFile(req, res, resolved->path, SendPace{context.config.rateLimit, &context.stopping});
}

// A swarm file's bytes. When the front server has a location for the
// cache, it sends a file that lies whole and verified there, and a bounded
// range of one still downloading once that range's pieces are in: this
// request's thread is then held only while pieces are awaited, never while
// a viewer reads, and when too many wait already the player is told to ask
// again. Other requests for a file still downloading are answered from
// here, each piece as it arrives, since the front server would send the
// file's holes as zeros.
void SendSwarmStream(ServiceContext& context, const httplib::Request& req, httplib::Response& res,
                     const std::string& infoHash, int index) {
    if (!context.config.accelSwarm.empty()) {
        if (auto relative = CompleteSwarmFile(*context.swarm, infoHash, index)) {
            SendAccelRedirect(context, res, context.config.accelSwarm, *relative);
            return;
        }
        FrontAnswer answer =
            SwarmRangeForFront(*context.swarm, req, infoHash, index, context.piecesAwaited);
        if (answer.kind == FrontAnswer::Kind::kFromCache) {
            SendAccelRedirect(context, res, context.config.accelSwarm, answer.path);
            return;
        }
        if (answer.kind == FrontAnswer::Kind::kNotYet) {
            res.set_header("Retry-After", "1");
            SendError(res, 503, "the bytes are on their way; ask again");
            return;
        }
    }
    SendSwarmFile(*context.swarm, req, res, infoHash, index,
                  SendPace{context.config.rateLimit, &context.stopping});
}

void HashStream(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
    std::string infoHash = Lower(req.matches[1]);
    auto index = ParseInteger(req.matches[2].str(), 0, INT_MAX);
    if (!index) {
        SendError(res, 404, "not found");
        return;
    }
    if (!CookieAdmits(context, req, StreamKey(infoHash, static_cast<int>(*index)),
                      req.get_param_value("e"))) {
        SendError(res, 403, "missing or wrong cookie");
        return;
    }
    auto file = FindFile(context, infoHash, static_cast<int>(*index));
    if (!file && context.swarm && !context.store.FindTorrent(infoHash)) {
        SendSwarmStream(context, req, res, infoHash, static_cast<int>(*index));
        return;
    }
    if (!file) {
        SendError(res, 404, "not found");
        return;
    }
    SendLibraryFile(context, req, res, *file);
}

void FilmStream(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
    std::string sha1 = Lower(req.matches[1]);
    if (!CookieAdmits(context, req, FilmKey(sha1), req.matches[2].str())) {
        SendError(res, 403, "missing or wrong cookie");
        return;
    }
    auto film = context.store.FindFilm(sha1);
    std::optional<TorrentFile> file;
    if (film) {
        file = FindFile(context, film->torrentHash, film->fileIndex);
        if (!file && context.swarm && !context.store.FindTorrent(Lower(film->torrentHash))) {
            SendSwarmStream(context, req, res, Lower(film->torrentHash), film->fileIndex);
            return;
        }
    }
    if (!file) {
        SendError(res, 404, "not found");
        return;
    }
    SendLibraryFile(context, req, res, *file);
}

void TorrentDownload(ServiceContext& context, const httplib::Request& req, httplib::Response& res) {
    auto torrent = context.store.FindTorrent(Lower(req.matches[1]));
    if (!torrent) {
        SendError(res, 404, "not found");
        return;
    }
    SendFile(req, res, torrent->torrentFile);
}
}  // namespace

void RegisterMediaRoutes(httplib::Server& server, ServiceContext& context) {
    server.Get("/jx.php", WithContext(context, Listing));
    server.Get("/zazaderazud/zazaderazudServer", WithContext(context, StreamAddress));
    server.Get("/weiyu.php", WithContext(context, CatalogueLookup));
    server.Get(R"(/stream/([0-9A-Fa-f]{40})/([0-9]{1,10})(/[^/]*)?)",
               WithContext(context, HashStream));
    server.Get(R"(/ftn_handler/([0-9A-Fa-f]{40})/([0-9]{1,15})(/[^/]*)?)",
               WithContext(context, FilmStream));
    // An address without its expiry cannot carry a valid cookie.
    server.Get(R"(/ftn_handler/([0-9A-Fa-f]{40})(/[^/]*)?)",
               [](const httplib::Request&, httplib::Response& res) {
                   SendError(res, 403, "missing or wrong cookie");
               });
    server.Get(R"(/torrent/([0-9A-Fa-f]{40})\.torrent)", WithContext(context, TorrentDownload));
}

}  // namespace zunvo::service
