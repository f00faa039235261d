#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/windows/window.h"

namespace {

// A tree of bare records (only the links are set), with a sibling after the top so that a walk
// that leaves the subtree shows:
//   root
//   +- top
//   |  +- a
//   |  |  +- a1
//   |  |  +- a2
//   |  |     +- a2x
//   |  +- b
//   |     +- b1
//   +- after
class WindowTreeWalkTest : public ::testing::Test {
  protected:
    enum Node { Root, Top, A, A1, A2, A2x, B, B1, After, Count };

    void SetUp() override {
        Link(Root, {Top, After});
        Link(Top, {A, B});
        Link(A, {A1, A2});
        Link(A2, {A2x});
        Link(B, {B1});
    }

    void Link(Node parent, std::vector<Node> children) {
        WindowRecord *previous = nullptr;
        for (Node child : children) {
            WindowRecord &record = nodes[child];
            record.parent = &nodes[parent];
            record.prevSib = previous;
            if (previous != nullptr) {
                previous->nextSib = &record;
            } else {
                nodes[parent].firstChild = &record;
            }
            previous = &record;
        }
        nodes[parent].lastChild = previous;
    }

    std::string Name(const WindowRecord *window) const {
        static const char *const names[] = {"root", "top", "a",  "a1",   "a2",
                                            "a2x",  "b",   "b1", "after"};
        return window == nullptr ? "end" : names[window - nodes];
    }

    WindowRecord nodes[Count]{};
};

TEST_F(WindowTreeWalkTest, PreOrderWalkStaysInTheSubtree) {
    struct Case {
        Node top;
        const char *order;
    };
    const Case cases[] = {
        {Top,  "top a a1 a2 a2x b b1"},
        {A,    "a a1 a2 a2x"         },
        {A2,   "a2 a2x"              },
        {B1,   "b1"                  },
        {Root, "root top a a1 a2 a2x b b1 after"},
    };
    for (const Case &c : cases) {
        std::string order;
        for (WindowRecord *window = &nodes[c.top]; window != nullptr;
             window = NextInSubtree(window, &nodes[c.top])) {
            order += (order.empty() ? "" : " ") + Name(window);
        }
        EXPECT_EQ(order, c.order) << Name(&nodes[c.top]);
    }
}

TEST_F(WindowTreeWalkTest, SkippingChildrenGoesToTheNextBranchOrTheEnd) {
    struct Case {
        Node window;
        Node top;
        const char *next;
    };
    const Case cases[] = {
        {A,   Top,  "b"    }, // a's children are passed over
        {A2x, Top,  "b"    }, // up two levels to the next sibling
        {A1,  Top,  "a2"   },
        {B1,  Top,  "end"  }, // the last window of the subtree
        {Top, Top,  "end"  }, // the top itself: nothing after it in its own walk
        {A2x, A,    "end"  }, // never past the top into its siblings
        {B1,  Root, "after"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Name(NextSkippingChildren(&nodes[c.window], &nodes[c.top])), c.next)
            << Name(&nodes[c.window]) << " under " << Name(&nodes[c.top]);
    }
}

} // namespace
