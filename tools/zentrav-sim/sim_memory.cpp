#include "sim_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace sim {

namespace {

std::string PageFileName(const std::string &dir, uint32_t page) {
    char name[32];
    std::snprintf(name, sizeof name, "/memory/%08X.bin", page);
    return dir + name;
}

} // namespace

MemoryImage::Page *MemoryImage::pageFor(uint32_t pageAddress) {
    auto it = pages_.find(pageAddress);
    if (it != pages_.end())
        return &it->second;
    if (pages_.size() >= kMaxPages)
        return nullptr;
    Page &page = pages_[pageAddress];
    page.fill(0xFF);
    return &page;
}

void MemoryImage::read(uint32_t address, uint8_t *out, size_t count) const {
    uint64_t at = address;
    size_t done = 0;
    while (done < count) {
        // The address space ends at 4 GiB; reads past it see erased bytes.
        if (at > 0xFFFFFFFFu) {
            std::memset(out + done, 0xFF, count - done);
            return;
        }
        uint32_t page = static_cast<uint32_t>(at) & ~(kPageSize - 1);
        size_t offset = static_cast<uint32_t>(at) - page;
        size_t take = std::min(count - done, static_cast<size_t>(kPageSize) - offset);
        auto it = pages_.find(page);
        if (it == pages_.end())
            std::memset(out + done, 0xFF, take);
        else
            std::memcpy(out + done, it->second.data() + offset, take);
        done += take;
        at += take;
    }
}

bool MemoryImage::write(uint32_t address, const uint8_t *bytes, size_t count) {
    uint64_t at = address;
    size_t done = 0;
    bool kept = true;
    while (done < count && at <= 0xFFFFFFFFu) {
        uint32_t page = static_cast<uint32_t>(at) & ~(kPageSize - 1);
        size_t offset = static_cast<uint32_t>(at) - page;
        size_t take = std::min(count - done, static_cast<size_t>(kPageSize) - offset);
        if (Page *p = pageFor(page)) {
            std::memcpy(p->data() + offset, bytes + done, take);
            dirty_.insert(page);
        } else {
            kept = false;
        }
        done += take;
        at += take;
    }
    return kept && done == count;
}

void MemoryImage::eraseSector(uint32_t address) {
    uint32_t page = address & ~(kPageSize - 1);
    erased_.push_back(page);
    auto it = pages_.find(page);
    if (it == pages_.end())
        return;
    it->second.fill(0xFF);
    dirty_.insert(page);
}

std::vector<uint32_t> MemoryImage::takeErased() {
    std::vector<uint32_t> taken;
    taken.swap(erased_);
    return taken;
}

uint32_t RecordedLengthAfterErase(uint32_t length, uint32_t areaStart, uint32_t sector) {
    uint64_t end = uint64_t(areaStart) + length;
    if (sector + uint64_t(MemoryImage::kPageSize) <= areaStart || sector >= end)
        return length;
    return sector <= areaStart ? 0 : sector - areaStart;
}

bool MemoryImage::load(const std::string &dir, std::string &error) {
    std::string folder = dir + "/memory";
    DIR *d = opendir(folder.c_str());
    if (!d) {
        if (errno == ENOENT)
            return true;
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    while (dirent *e = readdir(d)) {
        unsigned page = 0;
        char tail[8] = {};
        if (std::strlen(e->d_name) != 12 || std::sscanf(e->d_name, "%8X%4s", &page, tail) != 2 ||
            std::strcmp(tail, ".bin") != 0 || (page & (kPageSize - 1)) != 0)
            continue;
        FILE *f = std::fopen((folder + "/" + e->d_name).c_str(), "rb");
        if (!f)
            continue;
        Page *p = pageFor(page);
        if (p) {
            size_t got = std::fread(p->data(), 1, kPageSize, f);
            // A short page file (cut by a crash) keeps its tail erased.
            std::fill(p->begin() + static_cast<long>(got), p->end(), uint8_t{0xFF});
        }
        std::fclose(f);
    }
    closedir(d);
    dirty_.clear();
    return true;
}

bool MemoryImage::save(const std::string &dir, std::string &error) {
    std::string folder = dir + "/memory";
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    for (uint32_t page : dirty_) {
        auto it = pages_.find(page);
        if (it == pages_.end())
            continue;
        // Written beside and renamed, so a reader never sees half a page.
        std::string name = PageFileName(dir, page);
        std::string temp = name + ".tmp";
        FILE *f = std::fopen(temp.c_str(), "wb");
        if (!f || std::fwrite(it->second.data(), 1, kPageSize, f) != kPageSize) {
            error = temp + ": " + std::strerror(errno);
            if (f)
                std::fclose(f);
            return false;
        }
        std::fclose(f);
        if (std::rename(temp.c_str(), name.c_str()) != 0) {
            error = name + ": " + std::strerror(errno);
            return false;
        }
    }
    dirty_.clear();
    return true;
}

} // namespace sim
