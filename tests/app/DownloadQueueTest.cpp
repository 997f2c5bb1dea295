/*
 * Checks the download queue: which projects a tree node puts in it, where entries dropped at a
 * position land, which moves are allowed, the size and last-run text of each entry, and the icon
 * animation of the first entry. The fixture builds a project tree under a temporary home.
 * AddProject gives a new node a project object, which the queue needs before it takes the node.
 * Nodes added without one act like project files that could not be read. Names reduces the queue
 * to node names so whole orders can be compared.
 */
#include "app/DownloadQueue.h"

#include "services/MessageTable.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <vector>

namespace glimar::app {
namespace {

using test::TempHome;

// The size given here is what SizeText later shows in kilobytes.
TProjectNode* AddProject(TProjectNode& parent, const std::string& name, int64_t size = 0) {
    TProjectNode* node = parent.AddChild(name, nkProject);
    node->Project = std::make_unique<TDownloadProject>();
    node->Project->ProjectSize = size;
    return node;
}

std::vector<std::string> Names(const TDownloadQueue& queue) {
    std::vector<std::string> names;
    for (const TQueueEntry& entry : queue.Entries())
        names.push_back(entry.Node->Name);
    return names;
}

struct DownloadQueueTest : ::testing::Test {
    TempHome home;
    // The tree's base path ends in a backslash; data file names below are built on it.
    TProjectTree tree{(home.Path() / "Projects").string() + "\\"};
    TProjectNode& projects = *tree.TopLevelNode(0);
    TDownloadQueue queue;
};

TEST_F(DownloadQueueTest, FolderQueuesItsDirectProjectsInChildOrder) {
    AddProject(projects, "B");
    TProjectNode* sub = projects.AddChild("Sub", nkFolder);
    AddProject(*sub, "Deep");
    AddProject(projects, "A");
    projects.AddChild("Broken", nkProject); // its file could not be read: no object

    // Put returns how many entries it added. Deep sits in a subfolder, so it is not a direct
    // project of this folder. Broken has no project object. Only B and A count, in child order.
    EXPECT_EQ(queue.Put(tree, projects), 2u);
    EXPECT_EQ(Names(queue), (std::vector<std::string>{"B", "A"}));

    EXPECT_EQ(queue.Put(tree, *sub), 1u);
    // Children[1] is Sub and its child is Deep; queuing the same project again adds a second
    // entry.
    EXPECT_EQ(queue.Put(tree, *projects.Children[1]->Children[0]), 1u);
    EXPECT_EQ(Names(queue), (std::vector<std::string>{"B", "A", "Deep", "Deep"}));
}

TEST_F(DownloadQueueTest, DropsInsertBeforeTheEntryUnderThemAndMovesSpareTheFirst) {
    for (const char* name : {"A", "B", "C"})
        queue.Put(tree, *AddProject(projects, name));
    TProjectNode* folder = projects.AddChild("F", nkFolder);
    AddProject(*folder, "F1");
    AddProject(*folder, "F2");
    // The position is the index of the entry to insert before: A B C with D at 2 gives A B D C.
    queue.Put(tree, *AddProject(projects, "D"), 2);  // dropped on the third entry
    queue.Put(tree, *folder, 1);                     // a folder's projects stay in order
    // A position past the end appends.
    queue.Put(tree, *AddProject(projects, "E"), 99); // below the last entry
    EXPECT_EQ(Names(queue), (std::vector<std::string>{"A", "F1", "F2", "B", "D", "C", "E"}));

    // The first entry never moves and nothing moves above it.
    EXPECT_FALSE(queue.CanMove(0, 3));
    EXPECT_FALSE(queue.CanMove(3, 0));
    // Move(from, to) puts the entry before the one at index to. Starting from A F1 F2 B D C E,
    // Move(5,1) gives A C F1 F2 B D E. Move(1,7) then gives A F1 F2 B D E C. Move(2,4) then gives
    // A F1 B F2 D E C.
    queue.Move(5, 1); // C before F1
    queue.Move(1, 7); // C to the end
    queue.Move(2, 4); // F2 before D
    EXPECT_EQ(Names(queue), (std::vector<std::string>{"A", "F1", "B", "F2", "D", "E", "C"}));

    // Up from the third place on, down from the second to the one before last.
    const struct {
        size_t position;
        bool up, down;
    } rules[] = {{0, false, false}, {1, false, true}, {2, true, true},
                 {5, true, true},   {6, true, false}, {7, false, false}};
    for (const auto& rule : rules) {
        EXPECT_EQ(queue.CanMoveUp(rule.position), rule.up) << rule.position;
        EXPECT_EQ(queue.CanMoveDown(rule.position), rule.down) << rule.position;
    }
    // Index 3 is F2.
    queue.RemoveAt(3);
    EXPECT_EQ(Names(queue), (std::vector<std::string>{"A", "F1", "B", "D", "E", "C"}));
}

TEST_F(DownloadQueueTest, EmptyFolderAndNodeWithoutProjectQueueNothing) {
    TProjectNode* empty = projects.AddChild("Empty", nkFolder);
    empty->AddChild("Inner", nkFolder);
    TProjectNode* broken = projects.AddChild("Broken", nkProject);
    // Only direct projects count, so a folder holding just a folder queues nothing; top-level node
    // 2 has no projects either.
    EXPECT_EQ(queue.Put(tree, *empty), 0u);
    EXPECT_EQ(queue.Put(tree, *broken), 0u);
    EXPECT_EQ(queue.Put(tree, *tree.TopLevelNode(2)), 0u);
    EXPECT_TRUE(queue.Empty());
}

TEST_F(DownloadQueueTest, QueueingPointsTheProjectAtItsDataFile) {
    TProjectNode* sub = projects.AddChild("News", nkFolder);
    TProjectNode* daily = AddProject(*sub, "Daily");
    ASSERT_EQ(queue.Put(tree, *daily), 1u);
    // The data file is the tree base, the node's path joined with backslashes, and ".dat", which
    // is the same as DiskBase plus ".dat".
    EXPECT_EQ(daily->Project->DataFileName,
              (home.Path() / "Projects").string() + "\\Projects\\News\\Daily.dat");
    EXPECT_EQ(daily->Project->DataFileName, tree.DiskBase(daily) + ".dat");
}

TEST_F(DownloadQueueTest, EntryShowsSizeInKilobytesAndLastRun) {
    const struct {
        int64_t size;
        const char* text;
    } cases[] = {{0, "0 KB"},
                 {1536, "1.5 KB"},
                 {102400, "100 KB"},
                 {1000, "0.9765625 KB"},
                 {1, "0.0009765625 KB"}};
    for (const auto& c : cases)
        AddProject(projects, "P" + std::to_string(c.size), c.size);
    // Entries follow child order, so entry i matches cases[i].
    queue.Put(tree, projects);
    ASSERT_EQ(queue.Count(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(queue.Entries()[i].SizeText, cases[i].text) << cases[i].size;
        EXPECT_EQ(queue.Entries()[i].LastUpdate, Msg(msgNever));
    }
    EXPECT_EQ(Msg(msgNever), "noch nie");
}

TEST_F(DownloadQueueTest, AnimationRunsForwardAndBackRestingAtEachEnd) {
    // Animate on an empty queue must just return.
    queue.Animate(); // an empty queue has nothing to animate
    AddProject(projects, "A");
    AddProject(projects, "B");
    queue.Put(tree, projects);
    std::vector<int> frames;
    // The expected list has 34 frames, which is 4 × AnimationFrames + 2, so AnimationFrames is 8
    // and the frames run 0 to 7. Each end shows twice before the icon turns, giving a period of 16
    // ticks.
    for (int tick = 0; tick < 2 * 2 * TDownloadQueue::AnimationFrames + 2; ++tick) {
        queue.Animate();
        frames.push_back(queue.First().AnimationFrame);
    }
    const std::vector<int> expected = {1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0, 0, 1,
                                       2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2};
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(queue.Entries()[1].AnimationFrame, 0) << "only the first entry turns";

    // The next entry starts from the first image going forward, even when the run ended
    // while the icon went back.
    for (int tick = 0; tick < 7; ++tick)
        queue.Animate(); // 3 4 5 6 7 7 6
    ASSERT_EQ(queue.First().AnimationFrame, 6);
    queue.RemoveFirst();
    queue.Animate();
    // The new first entry goes forward from 1 and does not continue back from 6.
    EXPECT_EQ(queue.First().AnimationFrame, 1);
}

} // namespace
} // namespace glimar::app
