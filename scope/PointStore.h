#pragma once
// The points of one trace, in blocks: appending never moves a stored point, so
// a trace of millions of points grows without copying what it holds.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace scope {

struct ScopePoint {
    double x = 0;
    double y = 0;
};

class CPointStore {
  public:
    static constexpr size_t kBlock = 4096;
    // Least and greatest y of every run of kRun points, kept as points arrive, so that a trace of
    // millions of points is drawn without visiting each one.
    static constexpr size_t kRun = 64;
    struct Run {
        double minY = 0, maxY = 0;
        size_t minIndex = 0, maxIndex = 0;
        bool noNumber = false;  // a y that is no number: the run is drawn point by point
    };

    void Append(double x, double y) {
        if (size_ > 0 && !(x >= (*this)[size_ - 1].x)) ascending_ = false;
        if (size_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<ScopePoint[]>(kBlock));
        blocks_[size_ / kBlock][size_ % kBlock] = {x, y};
        if (size_ % kRun == 0) {
            runs_.push_back({y, y, size_, size_, y != y});
        } else {
            Run& run = runs_.back();
            if (y < run.minY) {
                run.minY = y;
                run.minIndex = size_;
            }
            if (y > run.maxY) {
                run.maxY = y;
                run.maxIndex = size_;
            }
            run.noNumber = run.noNumber || y != y;
        }
        ++size_;
    }
    void Clear() {
        blocks_.clear();
        runs_.clear();
        size_ = 0;
        ascending_ = true;
    }
    // Every x at least the one before it (a time axis): ranges can be searched.
    bool Ascending() const { return ascending_; }
    // With ascending x: the index of the first point whose x is not below x.
    size_t LowerBound(double x) const {
        size_t lo = 0, hi = size_;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if ((*this)[mid].x < x)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    // Calls f(point) for the points [first, last).
    template <class F>
    void ForEachIn(size_t first, size_t last, F&& f) const {
        if (last > size_) last = size_;
        for (size_t i = first; i < last;) {
            const ScopePoint* block = blocks_[i / kBlock].get();
            const size_t end = std::min(last, (i / kBlock + 1) * kBlock);
            for (; i < end; ++i) f(block[i % kBlock]);
        }
    }
    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    const ScopePoint& operator[](size_t index) const { return blocks_[index / kBlock][index % kBlock]; }
    // The run that holds the point at index.
    const Run& RunOf(size_t index) const { return runs_[index / kRun]; }
    // Calls f(point) for every point in order.
    template <class F>
    void ForEach(F&& f) const {
        size_t left = size_;
        for (const auto& block : blocks_) {
            const size_t n = left < kBlock ? left : kBlock;
            for (size_t i = 0; i < n; ++i) f(block[i]);
            left -= n;
        }
    }

  private:
    std::vector<std::unique_ptr<ScopePoint[]>> blocks_;
    std::vector<Run> runs_;
    size_t size_ = 0;
    bool ascending_ = true;
};

}  // namespace scope
