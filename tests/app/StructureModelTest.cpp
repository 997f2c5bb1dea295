// The structure tree of a run: where links land, the sizes and order of the nodes, and the
// sync steps that move links from the thread's list into the tree.
#include "app/StructureModel.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace glimar::app {
namespace {

// Links as the download thread would keep them, alive while the tree points at them.
class Links {
public:
    // The links live in a deque, so references already handed out stay valid when more are added.
    TDownloadLink& Add(const std::string& server, const std::string& path, int64_t size = 0,
                       TLinkStatus status = lsNotDownloaded) {
        TDownloadLink& link = links_.emplace_back(nullptr);
        link.SetServer(server);
        link.Path = path;
        link.Size = size;
        link.Status = status;
        return link;
    }

private:
    std::deque<TDownloadLink> links_;
};

std::vector<std::string> Names(const TStructureNode& node) {
    std::vector<std::string> names;
    for (const auto& child : node.Children)
        names.push_back(child->Name);
    return names;
}

// On a miss, records a failure and returns the node itself, so the calling test can go on without
// crashing.
const TStructureNode& Child(const TStructureNode& node, const std::string& name) {
    for (const auto& child : node.Children)
        if (child->Name == name) return *child;
    ADD_FAILURE() << "no node " << name << " under " << node.Name;
    return node;
}

// Checks what a view would see: every insertion and move told, at the rows it happened.
class Recorder : public IStructureListener {
public:
    // After each insert, checks that the parent grew by exactly one child and that the child at
    // the announced row reports that row. After each move, checks that the moved node sits at the
    // target row. After a reset, checks that the model is empty.
    explicit Recorder(TStructureModel& model) : model_(model) {}
    void BeginInsert(TStructureNode& parent, int row) override {
        parent_ = &parent;
        row_ = row;
        before_ = parent.Children.size();
    }
    void EndInsert() override {
        ++inserts;
        EXPECT_EQ(parent_->Children.size(), before_ + 1);
        EXPECT_EQ(parent_->Children[row_]->Row(), row_);
    }
    void BeginMove(TStructureNode& parent, int from, int to) override {
        moving_ = parent.Children[from].get();
        to_ = to;
    }
    void EndMove() override {
        ++moves;
        EXPECT_EQ(moving_->Row(), to_);
    }
    void BeginReset() override {}
    void EndReset() override {
        ++resets;
        EXPECT_TRUE(model_.Empty());
    }
    int inserts = 0, moves = 0, resets = 0;

private:
    TStructureModel& model_;
    TStructureNode* parent_ = nullptr;
    TStructureNode* moving_ = nullptr;
    int row_ = 0, to_ = 0;
    size_t before_ = 0;
};

// Hosts differing in case become separate server nodes. A path ending in a slash gets an
// index.html leaf. A mailto link adds no node. The eight nodes are example.com, a, b, index.html,
// d, the query page, Example.com and x.gif, each told once as an insert. The server's size is 100
// + 20 = 120.
TEST(StructureModel, LinksLandAtTheirPlaceWithSummedSizes) {
    Links links;
    TStructureModel model;
    Recorder recorder(model);
    model.SetListener(&recorder);
    TDownloadLink& folderPage = links.Add("http://example.com/", "a/b/", 100);
    TDownloadLink& query = links.Add("http://example.com/", "d/page.php?x=1/2", 20);
    model.Place(folderPage);
    model.Place(query);
    model.Place(links.Add("http://Example.com/", "x.gif", 7));
    TDownloadLink& mail = links.Add("mailto:someone@example.com", "");
    mail.URLKind = usMailto;
    model.Place(mail);

    ASSERT_EQ(Names(model.Root()), (std::vector<std::string>{"example.com", "Example.com"}));
    const TStructureNode& server = Child(model.Root(), "example.com");
    EXPECT_EQ(server.Size, 120);
    EXPECT_TRUE(server.Directory);
    EXPECT_EQ(server.Icon(), siServer);
    const TStructureNode& b = Child(Child(server, "a"), "b");
    EXPECT_EQ(b.Size, 100);
    EXPECT_EQ(b.Icon(), siFolder);
    const TStructureNode& index = Child(b, "index.html");
    EXPECT_EQ(index.Link, &folderPage);
    EXPECT_EQ(folderPage.StructureNode, &index);
    EXPECT_TRUE(index.HasLink);
    EXPECT_FALSE(index.Directory);
    EXPECT_EQ(index.Size, 100);
    EXPECT_EQ(TStructureModel::TreePath(index), "/example.com/a/b/index.html");
    // The slash inside the query makes no folder.
    EXPECT_EQ(Names(Child(server, "d")), (std::vector<std::string>{"page.php?x=1/2"}));
    EXPECT_EQ(Child(model.Root(), "Example.com").Size, 7);
    EXPECT_EQ(model.NodeCount(), 8u);
    EXPECT_EQ(recorder.inserts, 8);
}

TEST(StructureModel, SiblingsKeepTheirOrder) {
    Links links;
    TStructureModel model;
    Recorder recorder(model);
    model.SetListener(&recorder);
    // As the expectation shows, the two .gif files come before the three pages and the folders
    // come last. Within each group, names are in case-insensitive order.
    for (const char* path : {"b.html", "Z.gif", "docs/x.html", "A.html", "a.gif", "c.htm", "Ab/"})
        model.Place(links.Add("http://h/", path));
    EXPECT_EQ(
        Names(Child(model.Root(), "h")),
        (std::vector<std::string>{"a.gif", "Z.gif", "A.html", "b.html", "c.htm", "Ab", "docs"}));
    // A file that gets children turns into a folder and moves to the folders.
    model.Place(links.Add("http://h/", "b.html/inner.gif"));
    EXPECT_EQ(
        Names(Child(model.Root(), "h")),
        (std::vector<std::string>{"a.gif", "Z.gif", "A.html", "c.htm", "Ab", "b.html", "docs"}));
    EXPECT_EQ(Child(Child(model.Root(), "h"), "b.html").Icon(), siFolder);
    EXPECT_EQ(recorder.moves, 1);
}

// Each Sync takes at most the given number of links, newest first. Of 15 links, the first step
// takes f11 to f14, giving 4 × 100 / 15 = 26 percent. The next takes six more, for a total of 10
// and 66 percent. The third takes the remaining five, for 100. A further step takes none and
// reports no percent change.
TEST(StructureModel, SyncTakesBoundedStepsAndCountsThePercentage) {
    Links links;
    TStructureList list;
    for (int i = 0; i < 15; ++i)
        list.Add(&links.Add("http://h/", "f" + std::to_string(i)));
    TStructureModel model;
    TStructureSync step = model.Sync(list, 4);
    EXPECT_EQ(step.Taken, 4u);
    EXPECT_EQ(step.Waiting, 11u);
    EXPECT_EQ(model.Percent(), 4 * 100 / 15);
    // The newest links come first.
    EXPECT_EQ(Names(Child(model.Root(), "h")),
              (std::vector<std::string>{"f11", "f12", "f13", "f14"}));
    step = model.Sync(list, 6);
    EXPECT_EQ(model.Counter(), 10);
    EXPECT_EQ(step.Waiting, 5u);
    EXPECT_EQ(model.Percent(), 66);
    EXPECT_TRUE(step.PercentChanged);
    model.Sync(list, 100);
    EXPECT_EQ(model.Percent(), 100);
    step = model.Sync(list, 100);
    EXPECT_EQ(step.Taken, 0u);
    EXPECT_FALSE(step.PercentChanged);
    EXPECT_EQ(Child(model.Root(), "h").Children.size(), 15u);
}

// A link synced a second time updates its existing leaf rather than adding one. Its new size flows
// up the path: b is 300, and a and the server are 50 + 300 = 350. The first TakeChanged empties
// the set from the initial sync, so the second one reports only the four nodes on the leaf's path.
// After that the set is empty.
TEST(StructureModel, ALinkSyncedAgainUpdatesItsLeafAndAncestors) {
    Links links;
    TStructureList list;
    TStructureModel model;
    TDownloadLink& image = links.Add("http://h/", "a/b/pic.gif", 0);
    list.Add(&links.Add("http://h/", "a/page.html", 50));
    list.Add(&image);
    model.Sync(list, 10);
    model.TakeChanged();
    image.Size = 300;
    image.Status = lsDownloaded;
    list.Add(&image);
    model.Sync(list, 10);
    const TStructureNode& server = Child(model.Root(), "h");
    const TStructureNode& a = Child(server, "a");
    const TStructureNode& b = Child(a, "b");
    const TStructureNode& leaf = Child(b, "pic.gif");
    EXPECT_EQ(leaf.Size, 300);
    EXPECT_EQ(leaf.Status, lsDownloaded);
    EXPECT_EQ(b.Size, 300);
    EXPECT_EQ(a.Size, 350);
    EXPECT_EQ(server.Size, 350);
    EXPECT_EQ(b.Children.size(), 1u); // no second leaf
    const std::vector<TStructureNode*> changed = model.TakeChanged();
    EXPECT_EQ(changed.size(), 4u);
    for (const TStructureNode* node : {&leaf, &b, &a, &server})
        EXPECT_NE(std::find(changed.begin(), changed.end(), node), changed.end()) << node->Name;
    EXPECT_TRUE(model.TakeChanged().empty());
}

TEST(StructureModel, ClearAndTheRunsEndLeaveNoLinkPointingAtNodes) {
    Links links;
    TStructureModel model;
    Recorder recorder(model);
    model.SetListener(&recorder);
    TDownloadLink& page = links.Add("http://h/", "x/y.html", 5, lsDownloaded);
    model.Place(page);
    // ForgetLinks drops the leaf's pointer to its link but keeps HasLink and the last status.
    model.ForgetLinks();
    const TStructureNode& leaf = Child(Child(Child(model.Root(), "h"), "x"), "y.html");
    EXPECT_EQ(leaf.Link, nullptr);
    EXPECT_TRUE(leaf.HasLink);
    EXPECT_EQ(leaf.Status, lsDownloaded);

    TDownloadLink& other = links.Add("http://h/", "z.html");
    model.Place(other);
    // Clear also resets the StructureNode pointer of every link still placed. It empties the tree,
    // sets the percent back to 0 and sends exactly one reset.
    model.Clear();
    EXPECT_EQ(other.StructureNode, nullptr);
    EXPECT_TRUE(model.Empty());
    EXPECT_EQ(model.NodeCount(), 0u);
    EXPECT_EQ(model.Percent(), 0);
    EXPECT_EQ(recorder.resets, 1);
}

} // namespace
} // namespace glimar::app
