// The object dictionary's tree builder works on a thread of its own while the user types and
// closes the window: built outside the window folder's test program so that it also runs under
// ThreadSanitizer (scripts/test), not only under AddressSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/ObjectDictionary.h"

TEST(VocabTree, BuilderUnderTypingAndClosing) {
    std::vector<std::string> titles;
    for (int i = 0; i < 20000; ++i)
        titles.push_back("Group" + std::to_string(i % 37) + ".Sub" + std::to_string(i % 11) + ".Item" +
                         std::to_string(i));
    // Filters typed while trees build, the builder dropped mid-build, again and again.
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> ready{0};
        auto builder = std::make_unique<config::VocabTreeBuilder>(titles, [&](bool) { ++ready; });
        for (const char* filter : {"", "g", "gr", "group1", "/group2", "item1"}) builder->Request(filter);
        if (round % 2 == 0) {
            // Let the last request finish: its tree waits to be taken.
            for (int i = 0; i < 2000 && ready.load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::unique_ptr<config::VocabTreeNode> tree = builder->Take();
            ASSERT_TRUE(tree);
            EXPECT_FALSE(tree->children.empty());
        }
        builder.reset();  // joins, and frees a result never taken
    }
}
