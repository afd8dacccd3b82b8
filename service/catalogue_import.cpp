#include "service/catalogue_import.h"

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/url_codec.h"

namespace zunvo::service {

int ImportCatalogue(std::istream& in, Store& store) {
    std::vector<Film> films;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::vector<std::string> fields = SplitFields(line, '\t');
        auto size = fields.size() == 6 ? ParseInteger(fields[1], 0, LLONG_MAX) : std::nullopt;
        auto index = fields.size() == 6 ? ParseInteger(fields[5], 0, INT_MAX) : std::nullopt;
        if (!size || !index || fields[0].empty() || fields[3].empty()) {
            throw std::invalid_argument("catalogue line " + std::to_string(number) +
                                        ": expected name, size, add_time, sha1, torrent_hash, "
                                        "index separated by tabs");
        }
        films.push_back(
            Film{fields[0], *size, fields[2], fields[3], fields[4], static_cast<int>(*index)});
    }
    store.PutFilms(films);
    return static_cast<int>(films.size());
}

}  // namespace zunvo::service
