// The layer's tree view: lazy expansion (the notification comes before the
// children exist; the button shows from the child count or the parent's
// answer), sorted insertion and sorting, the caret and the drop highlight,
// hit tests, label editing, and deletion with its notifications and stale
// handles.

#include "platform/afx/AfxTreeCtrl.h"
#include "platform/testing/Headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pt = platform::testing;

namespace {

// Records the tree's notifications; adds two children when an item first expands.
class Owner : public CWnd {
public:
    // Set by the fixture before the tree is created, since the expansion handler and Name both go
    // through it.
    CTreeCtrl* tree = nullptr;
    std::vector<std::string> log;
    // Sent back as cChildren for TVN_GETDISPINFOW, which the tree sends for items inserted with
    // I_CHILDRENCALLBACK: 1 gives the item a button and 0 takes it away.
    int callbackChildren = 1;
    // Returned as the result of TVN_ENDLABELEDITW. TRUE lets the edited text replace the label,
    // and FALSE keeps the old label.
    LRESULT endEditAnswer = TRUE;
    // The text offered when the last edit ended, or "<cancelled>" when the notification carried a
    // null text pointer.
    std::u16string editedText;

protected:
    // Each handled notification appends a short line to log, and the tests compare whole sequences
    // of these lines. The same lParam is read as NMHDR, NMTREEVIEWW or NMTVDISPINFOW depending on
    // the code.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lParam);
        switch (header->code) {
        case TVN_ITEMEXPANDINGW: {
            // TVIS_EXPANDEDONCE in the new state marks an item that has been expanded before. It
            // adds " again" to the log line and stops the children from being added a second time.
            const bool once = nm->itemNew.state & TVIS_EXPANDEDONCE;
            log.push_back("expanding " + Name(nm->itemNew.hItem) + (once ? " again" : ""));
            // Children are added only on the first real expand of a childless item. They are
            // inserted with TVI_SORT in reverse order, so the tree itself must put "Alpha" first.
            if (nm->action == TVE_EXPAND && !once && !tree->GetChildItem(nm->itemNew.hItem)) {
                tree->InsertItem(u"zeta", nm->itemNew.hItem, TVI_SORT);
                tree->InsertItem(u"Alpha", nm->itemNew.hItem, TVI_SORT);
            }
            *result = 0;
            // A zero result lets the expansion go ahead. Returning TRUE keeps the base class from
            // handling the notification as well.
            return TRUE;
        }
        case TVN_ITEMEXPANDEDW:
            log.push_back("expanded " + Name(nm->itemNew.hItem));
            break;
        case TVN_SELCHANGEDW:
            log.push_back("selected " + Name(nm->itemNew.hItem));
            break;
        case TVN_DELETEITEMW:
            // itemOld.lParam is the data number given to Add, so deletions show up as "deleted 2"
            // and so on.
            log.push_back("deleted " + std::to_string(nm->itemOld.lParam));
            break;
        case TVN_GETDISPINFOW:
            reinterpret_cast<NMTVDISPINFOW*>(lParam)->item.cChildren = callbackChildren;
            break;
        case TVN_ENDLABELEDITW: {
            const auto* info = reinterpret_cast<const NMTVDISPINFOW*>(lParam);
            // A null pszText is how the tree reports an edit ended with Escape.
            editedText = info->item.pszText ? info->item.pszText : u"<cancelled>";
            *result = endEditAnswer;
            // This result decides whether the tree keeps the new text as the label.
            return TRUE;
        }
        default:
            break;
        }
        // Notifications this class does not handle go on to the default handling.
        return CWnd::OnNotify(wParam, lParam, result);
    }

    // Each UTF-16 unit is narrowed to one char, so only plain ASCII labels, such as those used in
    // these tests, come out unchanged.
    std::string Name(HTREEITEM item) const
    {
        std::string name;
        for (char16_t c : tree->GetItemText(item))
            name += static_cast<char>(c);
        return name;
    }
};

class PlatformTreeView : public ::testing::Test {
protected:
    void SetUp() override
    {
        pt::Init();
        // The owner is a visible popup, so the tree can be its child and send its notifications to
        // it.
        ASSERT_TRUE(owner.CreateEx(0, u"Owner", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 300), nullptr, 0));
        owner.tree = &tree;
        // TVS_HASBUTTONS with TVS_LINESATROOT puts a button to the left of root items. The hit
        // tests at rect.left - 8 depend on that button.
        ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, CRect(0, 0, 300, 300),
                                &owner, 7));
    }
    void TearDown() override
    {
        // Destroying the owner takes the tree with it. Pump then lets queued work finish before
        // the next test starts.
        if (IsWindow(owner.m_hWnd))
            owner.DestroyWindow();
        pt::Pump();
    }

    // Appends at TVI_LAST without sorting. It sets the text, an explicit child count (which may be
    // I_CHILDRENCALLBACK) and a data number that shows up later in the deletion log.
    HTREEITEM Add(const char16_t* text, HTREEITEM parent, int children, LPARAM data)
    {
        TVINSERTSTRUCTW insert;
        insert.hParent = parent;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_PARAM;
        insert.item.pszText = const_cast<LPWSTR>(text);
        insert.item.cChildren = children;
        insert.item.lParam = data;
        return tree.InsertItem(&insert);
    }

    Owner owner;
    CTreeCtrl tree;
};

TEST_F(PlatformTreeView, ExpansionAsksBeforeTheChildrenExistAndOnlyTheFirstTimeAddsThem)
{
    // The child count of 1 promises children that do not exist yet.
    HTREEITEM root = Add(u"root", TVI_ROOT, 1, 1);
    CRect rect;
    ASSERT_TRUE(tree.GetItemRect(root, rect, TRUE));
    UINT flags = 0;
    // The text rectangle from GetItemRect(..., TRUE) starts at the label, so 8 pixels to its left,
    // at mid height, falls on the button.
    EXPECT_EQ(tree.HitTest(CPoint(rect.left - 8, rect.CenterPoint().y), &flags), root);
    EXPECT_EQ(flags, TVHT_ONITEMBUTTON) << "the child count shows the button before any child exists";
    // A click on the button expands the item. Owner adds Alpha and zeta while the expanding
    // notification is being handled, before the expanded notification is sent.
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rect.left - 8, rect.CenterPoint().y));
    EXPECT_EQ(owner.log, (std::vector<std::string>{"expanding root", "expanded root"}));
    EXPECT_EQ(tree.GetItemState(root, TVIS_EXPANDED | TVIS_EXPANDEDONCE), TVIS_EXPANDED | TVIS_EXPANDEDONCE);
    HTREEITEM first = tree.GetChildItem(root);
    EXPECT_EQ(tree.GetItemText(first), u"Alpha") << "sorted insertion ignores case";
    EXPECT_EQ(tree.GetItemText(tree.GetNextSiblingItem(first)), u"zeta");
    // Both children are leaves, so the next visible item after Alpha is its sibling.
    EXPECT_EQ(tree.GetNextItem(first, TVGN_NEXTVISIBLE), tree.GetNextSiblingItem(first));

    owner.log.clear();
    // The collapse and the new expand both find TVIS_EXPANDEDONCE already set, so no more children
    // are added. The count stays at root plus two.
    tree.Expand(root, TVE_COLLAPSE);
    tree.Expand(root, TVE_EXPAND);
    EXPECT_EQ(tree.GetCount(), 3u) << "children are enumerated once";
    // The collapse logs two lines first ("expanding root again", "expanded root"), so index 2 is
    // the re-expansion's expanding line.
    EXPECT_EQ(owner.log[2], "expanding root again");

    // TVE_COLLAPSERESET deletes the children and clears EXPANDEDONCE, which leaves `first` as a
    // stale handle.
    tree.Expand(root, TVE_COLLAPSE | TVE_COLLAPSERESET);
    EXPECT_EQ(tree.GetChildItem(root), nullptr) << "a reset forgets the children";
    EXPECT_EQ(tree.GetItemState(root, TVIS_EXPANDEDONCE), 0u);
    EXPECT_EQ(tree.GetItemData(first), 0u) << "a deleted item's handle is refused";
}

TEST_F(PlatformTreeView, ACallbackChildCountIsAskedOfTheParent)
{
    // With I_CHILDRENCALLBACK the tree asks the owner for the child count each time it needs it.
    HTREEITEM item = Add(u"ask", TVI_ROOT, I_CHILDRENCALLBACK, 1);
    CRect rect;
    ASSERT_TRUE(tree.GetItemRect(item, rect, TRUE));
    const CPoint button(rect.left - 8, rect.CenterPoint().y);
    UINT flags = 0;
    tree.HitTest(button, &flags);
    EXPECT_EQ(flags, TVHT_ONITEMBUTTON);
    // Nothing is cached: the next hit test asks again and now gets 0.
    owner.callbackChildren = 0;
    tree.HitTest(button, &flags);
    EXPECT_EQ(flags, TVHT_ONITEMINDENT) << "no children, no button";
}

TEST_F(PlatformTreeView, SortingByCallbackCaretAndDropHighlight)
{
    HTREEITEM root = Add(u"root", TVI_ROOT, 0, 0);
    Add(u"c", root, 0, 3);
    Add(u"a", root, 0, 1);
    HTREEITEM b = Add(u"b", root, 0, 2);
    TVSORTCB sort;
    sort.hParent = root;
    // The comparison works on item data, not text. The data are c=3, a=1, b=2, and sort.lParam 1
    // selects y - x, so the order becomes c, b, a.
    sort.lpfnCompare = [](LPARAM x, LPARAM y, LPARAM descending) {
        return static_cast<int>(descending ? y - x : x - y);
    };
    sort.lParam = 1;
    ASSERT_TRUE(tree.SortChildrenCB(&sort));
    EXPECT_EQ(tree.GetItemText(tree.GetChildItem(root)), u"c");

    // Selecting b needs root expanded, so root becomes expanded even though it was added with a
    // child count of 0.
    ASSERT_TRUE(tree.SelectItem(b));
    EXPECT_EQ(tree.GetSelectedItem(), b);
    EXPECT_NE(tree.GetItemState(root, TVIS_EXPANDED), 0u) << "selecting shows the item";
    EXPECT_EQ(tree.GetItemState(b, TVIS_SELECTED), TVIS_SELECTED);
    EXPECT_EQ(owner.log.back(), "selected b");
    // The drop highlight is kept apart from the selection; selecting a drop target leaves b
    // selected.
    tree.SelectDropTarget(root);
    EXPECT_EQ(tree.GetDropHilightItem(), root);
    EXPECT_EQ(tree.GetItemState(root, TVIS_DROPHILITED), TVIS_DROPHILITED);
    tree.SelectDropTarget(nullptr);
    EXPECT_EQ(tree.GetDropHilightItem(), nullptr);

    // Deleting the selected item moves the caret to a sibling.
    owner.log.clear();
    // After the sort the order is c, b, a. Deleting the selected b moves the caret to a.
    tree.DeleteItem(b);
    EXPECT_EQ(tree.GetItemText(tree.GetSelectedItem()), u"a");
    EXPECT_EQ(owner.log, (std::vector<std::string>{"selected a", "deleted 2"})) << "the caret leaves first";
}

TEST_F(PlatformTreeView, ArrowKeysMoveTheCaretAndOpenAndCloseBranches)
{
    HTREEITEM root = Add(u"root", TVI_ROOT, 1, 1);
    Add(u"next", TVI_ROOT, 0, 2);
    // root has a child count of 1 and no children, so the first Right key expands it and Owner
    // adds Alpha and zeta.
    tree.SelectItem(root);
    struct Step {
        int key;
        const char16_t* caret;
        bool rootOpen;
    };
    // Traced order: Right expands the collapsed root; Right on the expanded root goes to Alpha;
    // Down goes to zeta; Left on a leaf goes to its parent; Left on the open root closes it; Down
    // skips the hidden children to reach next; End stays on the last visible item; Home returns to
    // root.
    const Step steps[] = {{VK_RIGHT, u"root", true}, {VK_RIGHT, u"Alpha", true}, {VK_DOWN, u"zeta", true},
                          {VK_LEFT, u"root", true},  {VK_LEFT, u"root", false},  {VK_DOWN, u"next", false},
                          {VK_END, u"next", false},  {VK_HOME, u"root", false}};
    for (const Step& step : steps) {
        tree.SendMessage(WM_KEYDOWN, static_cast<WPARAM>(step.key));
        // Streaming the key code labels any failure with the step it belongs to.
        EXPECT_EQ(tree.GetItemText(tree.GetSelectedItem()), step.caret) << step.key;
        EXPECT_EQ(tree.GetItemState(root, TVIS_EXPANDED) != 0, step.rootOpen) << step.key;
    }
}

TEST_F(PlatformTreeView, ALabelEditEndsWithTheTextOrCancelledAndTheAnswerKeepsIt)
{
    HTREEITEM item = Add(u"old", TVI_ROOT, 0, 1);
    // EditLabel returns the edit control it opened, and GetEditControl must report that same
    // window.
    CEdit* edit = tree.EditLabel(item);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(tree.GetEditControl()->m_hWnd, edit->m_hWnd);
    edit->SetWindowText(u"new");
    owner.endEditAnswer = FALSE;
    // Return ends the edit. Pump lets the end of the edit, and the removal of the edit control, be
    // processed before the checks.
    edit->SendMessage(WM_KEYDOWN, VK_RETURN);
    pt::Pump();
    EXPECT_EQ(owner.editedText, u"new");
    EXPECT_EQ(tree.GetItemText(item), u"old") << "a zero answer keeps the label";
    EXPECT_EQ(tree.GetEditControl(), nullptr);

    edit = tree.EditLabel(item);
    ASSERT_NE(edit, nullptr);
    // Escape cancels the edit, so the notification carries no text.
    edit->SendMessage(WM_KEYDOWN, VK_ESCAPE);
    pt::Pump();
    EXPECT_EQ(owner.editedText, u"<cancelled>");

    owner.endEditAnswer = TRUE;
    edit = tree.EditLabel(item);
    edit->SetWindowText(u"kept");
    // FALSE asks to end the edit without cancelling. With endEditAnswer TRUE the label changes
    // right away, without a Pump.
    tree.EndEditLabelNow(FALSE);
    EXPECT_EQ(tree.GetItemText(item), u"kept");
}

TEST_F(PlatformTreeView, DestroyingTheTreeDeletesEveryItemWithItsNotification)
{
    HTREEITEM root = Add(u"root", TVI_ROOT, 0, 10);
    Add(u"x", root, 0, 11);
    Add(u"y", TVI_ROOT, 0, 12);
    owner.log.clear();
    // Destroying the tree sends TVN_DELETEITEM for every item, including the child x.
    tree.DestroyWindow();
    // The order of deletions is not checked, so the log is sorted before it is compared.
    std::sort(owner.log.begin(), owner.log.end());
    EXPECT_EQ(owner.log, (std::vector<std::string>{"deleted 10", "deleted 11", "deleted 12"}));
}

TEST_F(PlatformTreeView, ItemsAreDrawnWithTheirButtonAndTheSelectionHighlighted)
{
    HTREEITEM root = Add(u"Pictures", TVI_ROOT, 1, 1);
    tree.Expand(root, TVE_EXPAND);
    // The tree gets the focus so the selected item is drawn in COLOR_HIGHLIGHT.
    tree.SetFocus();
    tree.SelectItem(tree.GetChildItem(root));
    pt::Pump();
    const auto picture = pt::GrabClient(tree.m_hWnd);
    // Writes the grabbed image to a file so it can be looked at; nothing in the test reads it
    // back.
    pt::SavePng(picture, "PlatformTreeView.png");
    CRect rect;
    ASSERT_TRUE(tree.GetItemRect(tree.GetChildItem(root), rect, TRUE));
    // One pixel inside the selected label's text rectangle shows the highlight, and five pixels to
    // the right of it shows the white background.
    EXPECT_EQ(pt::PixelAt(picture, rect.right - 1, rect.top + 1), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(pt::PixelAt(picture, rect.right + 5, rect.top + 1), RGB(255, 255, 255));
}

} // namespace
