/*
 * Keeps a process-wide registry of resource blobs keyed by numeric id and lower-cased type,
 * guarded by a mutex. Reads files from zip archives held in memory through libzip. Names are
 * normalised the same way when an archive is indexed and when it is queried, so lookups ignore
 * case, backslashes, doubled slashes and a leading "./" or "/". ZipArchive copies the bytes, opens
 * them read-only, builds a name-to-index map once and records the last failure in error_.
 */
#include "toolkit/resources.h"

#include <zip.h>

#include <QLoggingCategory>
#include <map>
#include <mutex>
#include <unordered_map>

#include "toolkit/internal.h"

Q_LOGGING_CATEGORY(lcResources, "zunvo.toolkit.resources")

namespace zunvo::toolkit {
namespace {

// Ordered by id and then by type, as std::map needs.
struct ResourceKey {
    int id;
    std::string type;
    bool operator<(const ResourceKey& other) const {
        return id != other.id ? id < other.id : type < other.type;
    }
};

// Function-local statics are built on first use, so calls made during other static initialisation
// find them ready.
std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<ResourceKey, ResourceBlob>& Registry() {
    static std::map<ResourceKey, ResourceBlob> registry;
    return registry;
}

}  // namespace

void RegisterResource(int id, std::string_view type, const unsigned char* data, std::size_t size) {
    std::lock_guard lock(RegistryMutex());
    // Registering the same id and type again replaces the earlier blob.
    Registry()[ResourceKey{id, DuiLib::detail::LowerAscii(type)}] = ResourceBlob{data, size};
}

const ResourceBlob* FindResource(int id, std::string_view type) {
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(ResourceKey{id, DuiLib::detail::LowerAscii(type)});
    // The pointer stays valid after the lock is released because std::map does not move its nodes.
    // A later registration of the same key overwrites the blob it points to.
    return it == Registry().end() ? nullptr : &it->second;
}

std::string NormaliseResourceName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '\\') {
            c = '/';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        // Collapse doubled separators ("skin//a.png").
        if (c == '/' && !out.empty() && out.back() == '/') {
            continue;
        }
        out.push_back(c);
    }
    // "./" is stripped before "/", so "/./a" becomes "./a". For example, "./Skin\\A.PNG" becomes
    // "skin/a.png".
    while (out.starts_with("./")) {
        out.erase(0, 2);
    }
    while (out.starts_with("/")) {
        out.erase(0, 1);
    }
    return out;
}

struct ZipArchive::Impl {
    // The archive's own copy of the bytes. The zip source reads them in place, so they must
    // outlive archive.
    std::string bytes;
    zip_t* archive = nullptr;
    std::unordered_map<std::string, zip_uint64_t> index;
    ~Impl() {
        if (archive != nullptr) {
            zip_discard(archive);
        }
    }
};

ZipArchive::ZipArchive(const void* data, std::size_t size) : impl_(std::make_unique<Impl>()) {
    if (data == nullptr || size == 0) {
        error_ = "empty archive";
        return;
    }
    impl_->bytes.assign(static_cast<const char*>(data), size);
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* source =
        zip_source_buffer_create(impl_->bytes.data(), impl_->bytes.size(), 0, &err);
    if (source == nullptr) {
        error_ = zip_error_strerror(&err);
        zip_error_fini(&err);
        return;
    }
    // ZIP_CHECKCONS makes libzip check the archive's consistency while opening.
    impl_->archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (impl_->archive == nullptr) {
        // A damaged central directory fails the consistency check; try once
        // more without it so intact entries stay readable.
        zip_error_fini(&err);
        zip_error_init(&err);
        // Adds a reference to the source before the retry. Each zip_source_free below drops one
        // reference.
        zip_source_keep(source);
        impl_->archive = zip_open_from_source(source, ZIP_RDONLY, &err);
        if (impl_->archive == nullptr) {
            error_ = zip_error_strerror(&err);
            zip_source_free(source);
            zip_source_free(source);
            zip_error_fini(&err);
            return;
        }
        zip_source_free(source);
    }
    zip_error_fini(&err);
    // emplace does not overwrite, so names that collide after normalising keep the lower index.
    // For example, "A.png" and "a.png" both become "a.png".
    const zip_int64_t count = zip_get_num_entries(impl_->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(impl_->archive, static_cast<zip_uint64_t>(i), 0);
        if (name == nullptr) {
            continue;
        }
        impl_->index.emplace(NormaliseResourceName(name), static_cast<zip_uint64_t>(i));
    }
}

ZipArchive::~ZipArchive() = default;

bool ZipArchive::IsOpen() const {
    return impl_->archive != nullptr;
}

bool ZipArchive::Contains(std::string_view name) const {
    return impl_->index.count(NormaliseResourceName(name)) != 0;
}

std::vector<std::string> ZipArchive::Names() const {
    // Built from an unordered_map, so the order of the names is unspecified.
    std::vector<std::string> names;
    names.reserve(impl_->index.size());
    for (const auto& [name, index] : impl_->index) {
        names.push_back(name);
    }
    return names;
}

bool ZipArchive::Read(std::string_view name, std::string* bytes) {
    // Cleared first, so the output is empty on any failure.
    bytes->clear();
    if (!IsOpen()) {
        error_ = "archive not open";
        return false;
    }
    auto it = impl_->index.find(NormaliseResourceName(name));
    if (it == impl_->index.end()) {
        error_ = "no such file in the archive";
        return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    // Without a known size the buffer cannot be sized.
    if (zip_stat_index(impl_->archive, it->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        error_ = zip_strerror(impl_->archive);
        return false;
    }
    // Skins are small; refuse absurd sizes a damaged header might claim.
    constexpr zip_uint64_t kMaxEntry = 256u * 1024u * 1024u;
    if (st.size > kMaxEntry) {
        error_ = "entry too large";
        return false;
    }
    zip_file_t* file = zip_fopen_index(impl_->archive, it->second, 0);
    if (file == nullptr) {
        error_ = zip_strerror(impl_->archive);
        return false;
    }
    std::string out(static_cast<std::size_t>(st.size), '\0');
    zip_uint64_t done = 0;
    while (done < st.size) {
        // Reads in a loop because a call may return less than asked. A result of 0 or less stops
        // the loop, and the size check below then reports the short read.
        const zip_int64_t n = zip_fread(file, out.data() + done, st.size - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<zip_uint64_t>(n);
    }
    // Close in every case (a short read still holds the file's buffers).
    const bool closed = zip_fclose(file) == 0;
    // A read counts as good only if it got every byte and the close succeeded.
    const bool ok = done == st.size && closed;
    if (!ok) {
        error_ = "read error (damaged entry)";
        qCWarning(lcResources) << "damaged archive entry" << QString::fromStdString(it->first);
        return false;
    }
    *bytes = std::move(out);
    return true;
}

}  // namespace zunvo::toolkit
