/*
 * Gives named objects their shared behaviour: two separate upward chains, Host and Parent, a
 * property table, state flags, and an optional edit form and tree node. Copying, checking,
 * updating and the save hooks walk the property table to reach nested objects. State changes go
 * through UpdateIStates, which sets the flags first and then brings form, node and nested objects
 * into line before it runs the follow-up hooks. Storage comes from the module's log, so these
 * objects appear in its memory report.
 */
#include "runtime/VYRPersistent.h"

#include <algorithm>
#include <cctype>
#include <typeinfo>

#include "runtime/VYRLog.h"
#include "runtime/vyrUtils.h"

namespace {

// Returns a negative, zero or positive number. When one name is the beginning of the other the
// shorter sorts first: "Name" against "NameX" gives 4 - 5 = -1. Sorting and FindProperty share it,
// so both ignore case in the same way.
int CompareNamesIgnoringCase(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // toupper is undefined for negative values other than EOF, and a plain char above 127 may
        // be negative, hence the cast.
        const int ca = std::toupper(static_cast<unsigned char>(a[i]));
        const int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2; a text or any other kind gives
// 0.
std::int64_t OrdinalOf(const TVariant& value)
{
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    if (const auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
    if (const auto* d = std::get_if<double>(&value)) return static_cast<std::int64_t>(*d);
    return 0;
}

// A value that is not text becomes an empty string, so assigning a number to Name or Description
// through the property table clears it.
std::string TextOf(const TVariant& value)
{
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    return std::string();
}

// Names of the chain from the outermost object inwards, each followed by ".",
// then the object's own name.
template <class Next>
std::string ChainName(const TVYRPersistent* self, Next next)
{
    std::string prefix;
    // Each step puts a name in front. For C inside B inside A, prefix becomes "B.", then "A.B.",
    // and the result is "A.B.C". The chain must not loop back on itself, or the walk would not
    // end.
    for (const TVYRPersistent* p = next(self); p != nullptr; p = next(p)) prefix = p->GetAName() + "." + prefix;
    return prefix + self->GetAName();
}

}  // namespace

// ---------------------------------------------------------------------------
// Published properties: Description, ItemOrder, Name, ObjectType.

std::vector<TPropInfo> TVYRPersistent::BaseProperties()
{
    std::vector<TPropInfo> props;
    props.push_back({"Description",
                     {tkLString, "string"},
                     true,
                     [](const TVYRPersistent& o) { return TVariant(o.Description); },
                     [](TVYRPersistent& o, const TVariant& v) { o.SetDescription(TextOf(v)); },
                     nullptr});
    // The setter writes the field directly, so changing ItemOrder does not mark the object
    // modified, while Name and Description go through setters that do.
    props.push_back(
        {"ItemOrder",
         {tkInteger, "Integer"},
         true,
         [](const TVYRPersistent& o) { return TVariant(std::int64_t{o.ItemOrder}); },
         [](TVYRPersistent& o, const TVariant& v) { o.ItemOrder = static_cast<std::int32_t>(OrdinalOf(v)); },
         nullptr});
    props.push_back({"Name",
                     {tkLString, "string"},
                     true,
                     [](const TVYRPersistent& o) { return TVariant(o.GetAName()); },
                     [](TVYRPersistent& o, const TVariant& v) { o.SetAName(TextOf(v)); },
                     nullptr});
    props.push_back({"ObjectType",
                     {tkEnumeration, "TEObjectType"},
                     true,
                     [](const TVYRPersistent& o) { return TVariant(std::int64_t{o.ObjectType}); },
                     [](TVYRPersistent& o, const TVariant& v) {
                         const std::int64_t n = OrdinalOf(v);
                         // Checked before the cast, so a number outside the range leaves the type
                         // unchanged.
                         if (n >= 0 && n <= otCount) o.SetObjectType(static_cast<TEObjectType>(n));
                     },
                     nullptr});
    return props;
}

void TVYRPersistent::SortProperties(std::vector<TPropInfo>& properties)
{
    std::sort(properties.begin(), properties.end(),
              [](const TPropInfo& a, const TPropInfo& b) { return CompareNamesIgnoringCase(a.Name, b.Name) < 0; });
}

const std::vector<TPropInfo>& TVYRPersistent::PublishedProperties() const
{
    // Built on the first call and kept for the life of the program, so the pointers FindProperty
    // returns into this table stay valid.
    static const std::vector<TPropInfo> props = [] {
        auto p = BaseProperties();
        SortProperties(p);
        return p;
    }();
    return props;
}

// Properties that currently hold no object are left out, so callers can use the entries without a
// null test. The pointers are borrowed.
std::vector<TVYRPersistent*> TVYRPersistent::PropertyObjects() const
{
    std::vector<TVYRPersistent*> objects;
    for (const TPropInfo& p : PublishedProperties())
        if (p.PropType.Kind == tkClass && p.GetObject)
            if (TVYRPersistent* o = p.GetObject(*this)) objects.push_back(o);
    return objects;
}

const TPropInfo* TVYRPersistent::FindProperty(const std::string& name) const
{
    for (const TPropInfo& p : PublishedProperties())
        if (CompareNamesIgnoringCase(p.Name, name) == 0) return &p;
    return nullptr;
}

// ---------------------------------------------------------------------------

void* TVYRPersistent::operator new(std::size_t size) { return VYRLog().Allocate(size, TEBlockForm::Single); }

// Must stay paired with operator new above: going round the log here would free a block and leave
// its record behind. Derived classes inherit both.
void TVYRPersistent::operator delete(void* object) { VYRLog().Release(object, TEBlockForm::Single); }

TVYRPersistent::TVYRPersistent() = default;

TVYRPersistent::~TVYRPersistent()
{
    // Set before the form and the node go, so that code called back during their removal can see
    // that the object is on its way out.
    IStates.Include(isDestroying);
    if (EditForm != nullptr) {
        if (EditForm->Visible()) EditForm->Close();
        FreeEditForm();
    }
    DeleteNavigator();
}

void TVYRPersistent::FreeEditForm()
{
    delete EditForm;
    EditForm = nullptr;
}

TFontStyles TVYRPersistent::GetFontStyle() const
{
    // The styles add up, so an object can be italic and bold at once, whereas GetStateIndex has to
    // settle for one state.
    TFontStyles style;
    if (IStates.Contains(isModified)) style.Include(fsItalic);
    if (GetSelected()) style.Include(fsBold);
    if (GetDeleted()) style.Include(fsStrikeOut);
    if (IStates.Contains(isErrors)) style.Include(fsUnderline);
    return style;
}

void TVYRPersistent::SetAName(const std::string& name)
{
    if (name == Name) return;
    Name = name;
    SetModified(true);
}

TVYRPersistent* TVYRPersistent::GetTopHost() const
{
    // Stays null when there is no host; GetTopHostName then falls back to the object's own name.
    TVYRPersistent* top = Host;
    while (top != nullptr && top->Host != nullptr) top = top->Host;
    return top;
}

std::string TVYRPersistent::GetTopHostName() const
{
    const TVYRPersistent* top = GetTopHost();
    return top != nullptr ? top->GetAName() : GetAName();
}

std::string TVYRPersistent::GetFullHostName() const
{
    return ChainName(this, [](const TVYRPersistent* p) { return p->Host; });
}

std::string TVYRPersistent::GetFullNameByParent() const
{
    return ChainName(this, [](const TVYRPersistent* p) { return p->Parent; });
}

std::string TVYRPersistent::GetFullNameByHostParent() const
{
    // The choice is made anew at each step: Host where there is one, otherwise Parent. The path
    // can therefore switch between the two chains on its way up.
    return ChainName(this, [](const TVYRPersistent* p) { return p->Host != nullptr ? p->Host : p->Parent; });
}

int TVYRPersistent::GetStateIndex() const
{
    // The order of the tests is the priority. An object that is modified and has errors returns 5,
    // and once it is deleted it returns 3 whatever else is set.
    if (IStates.Contains(isDeleted)) return 3;
    if (IStates.Contains(isErrors)) return 5;
    if (IStates.Contains(isModified)) return 4;
    if (IStates.Contains(isSelected)) return 2;
    return 1;
}

void TVYRPersistent::SetNavigator(TVYRTreeNode* node)
{
    // Without this test, setting the same node again would delete it and then store the dead
    // pointer.
    if (node == Navigator) return;
    DeleteNavigator();
    Navigator = node;
    UpdateNavigator();
}

void TVYRPersistent::UpdateNavigator()
{
    if (Navigator != nullptr) {
        Navigator->SetText(GetAName());
        Navigator->SetImageIndex(GetObjectImageIndex());
        Navigator->SetSelectedIndex(GetObjectImageIndex());
        Navigator->SetStateIndex(GetStateIndex());
    } else if (Host != nullptr) {
        Host->UpdateNavigator();
    } else if (Parent != nullptr) {
        Parent->UpdateNavigator();
    }
}

// These three pass false for items and properties, so they change this object's flags and leave
// nested objects alone.
void TVYRPersistent::SetUpdating(bool flag) { UpdateIStates({isUpdating}, flag, false, false); }
void TVYRPersistent::SetModified(bool flag) { UpdateIStates({isModified}, flag, false, false); }
void TVYRPersistent::SetSelected(bool flag) { UpdateIStates({isSelected}, flag, false, false); }

bool TVYRPersistent::GetModified() const
{
    if (IStates.Contains(isModified)) return true;
    // The object's own flag is tested first; only when it is clear are nested objects asked, and
    // each of them may ask its own in turn.
    for (TVYRPersistent* o : PropertyObjects())
        if (o->GetModified()) return true;
    return false;
}

void TVYRPersistent::SetDeleted(bool flag)
{
    // Here items is true, so a list hands the deletion on to its items, while property objects are
    // not touched.
    UpdateIStates({isDeleted}, flag, true, false);
    // Moves the tree selection to the parent's node, away from the object just marked as deleted.
    if (flag && Parent != nullptr && Parent->Navigator != nullptr) Parent->Navigator->Select();
}

void TVYRPersistent::SetIsLibrary(bool flag) { UpdateIOptions({ioLibrary}, flag, true); }
void TVYRPersistent::SetIsTemplate(bool flag) { UpdateIOptions({ioTemplate}, flag, true); }

TVYREditForm* TVYRPersistent::CreateEditForm(TFormStyle, TEEditFormButtons) { return nullptr; }

void TVYRPersistent::OIAssignStringsMembers(TVYRStringList& properties, TVYRStringList& descriptions)
{
    for (const TPropInfo& p : PublishedProperties()) {
        if (p.PropType.Kind != tkClass || !p.GetObject) continue;
        TVYRPersistent* o = p.GetObject(*this);
        // An empty object property has nothing to describe itself with, so a single line under its
        // full name hides it; an existing object adds its own lines.
        if (o == nullptr)
            properties.Add(FullPropertyName(p.Name) + ",NeverShow");
        else
            o->OIAssignStrings(properties, descriptions);
    }
}

bool TVYRPersistent::OIAssignPropNameMembers(const std::string& name, const std::string& value, std::string& result)
{
    for (TVYRPersistent* o : PropertyObjects())
        if (o->OIAssignPropName(name, value, result)) return true;
    return false;
}

void TVYRPersistent::UpdateAfterDeleted()
{
    if (Parent != nullptr) Parent->UpdateAfterItemDeleted(this);
}

void TVYRPersistent::UpdateAfterItemDeleted(TVYRPersistent*) {}

void TVYRPersistent::OnActivateEditForm(TVYREditForm*)
{
    if (EditForm != nullptr)
        EditForm->Perform(12, reinterpret_cast<std::intptr_t>(this), 0);
    else
        Send(this, 2, 0, 0, 0);
}

int TVYRPersistent::Edit(TFormStyle style, TEEditFormButtons buttons)
{
    // One object has at most one form: a second call brings the existing one to the front and
    // returns 0.
    if (EditForm != nullptr) {
        EditForm->Show();
        EditForm->BringToFront();
        return 0;
    }
    EditForm = CreateEditForm(style, buttons);
    // The base CreateEditForm returns null, so a class without a form of its own ends here with 0.
    if (EditForm == nullptr) return 0;
    // The handler captures this object, so the form must not outlive it; the destructor frees a
    // form that is still attached.
    EditForm->OnActivate = [this](TVYREditForm* sender) { OnActivateEditForm(sender); };
    if (EditForm->FormStyle() != style) EditForm->SetFormStyle(style);
    // Only this style waits for the user and returns ShowModal's result. With other styles the
    // call returns 0 while the form is still open.
    if (style == fsNormal) {
        EditForm->Hide();
        EditForm->CenterNormal();
        return EditForm->ShowModal();
    }
    EditForm->Show();
    return 0;
}

void TVYRPersistent::CloseEditForm()
{
    if (EditForm == nullptr) return;
    EditForm->Close();
    NilEditForm();
}

void TVYRPersistent::InvalidateEditForm()
{
    if (EditForm != nullptr) EditForm->Invalidate();
}

bool TVYRPersistent::DataCheck()
{
    for (TVYRPersistent* o : PropertyObjects())
        if (!o->DataCheck()) return false;
    return true;
}

void TVYRPersistent::CopyAll(const TVYRPersistent* source)
{
    // The accessors of this object's table are applied to the source too, so both must be of
    // exactly the same class. A mismatch copies nothing, even between a class and its descendant.
    if (source == nullptr || typeid(*source) != typeid(*this)) return;
    for (const TPropInfo& p : PublishedProperties()) {
        switch (p.PropType.Kind) {
        case tkMethod: break;
        case tkClass:
            if (p.GetObject) {
                TVYRPersistent* from = p.GetObject(*source);
                TVYRPersistent* to = p.GetObject(*this);
                // An empty source property leaves self's object alone.
                if (from != nullptr && to != nullptr) to->Copy(from);
            }
            break;
        case tkInteger:
        case tkChar:
        case tkEnumeration:
        case tkSet:
        case tkInt64:
        case tkFloat:
        case tkString:
        case tkLString:
        case tkWString:
        case tkWChar:
        case tkVariant:
            // Values go through the property setters, with whatever checks and side effects those
            // have; an entry without a getter or a setter is skipped.
            if (p.Get && p.Set) p.Set(*this, p.Get(*source));
            break;
        default: break;
        }
    }
}

void TVYRPersistent::Copy(const TVYRPersistent* source)
{
    if (source == nullptr) return;
    CopyAll(source);
    ObjectCode = source->ObjectCode;
    AliasName = source->AliasName;
    // Has to follow CopyAll: its setters for Name and Description can mark this object modified,
    // and this assignment replaces those flags with the source's.
    IStates = source->IStates;
    IOptions = source->IOptions;
    Description = source->Description;
    // Also after CopyAll, which has already copied the plain name. "Pump" becomes "Copy of Pump",
    // and copying that copy gives "Copy of Copy of Pump". Direct assignment avoids another
    // modified mark.
    Name = "Copy of " + source->Name;
    OIName = source->OIName;
}

// The caller owns the returned object and must expect null. Copy is called through the new object,
// so a class that overrides it fills in its own data.
TVYRPersistent* TVYRPersistent::CreateSelfCopy() const
{
    TVYRPersistent* copy = NewInstance();
    // A class that does not name itself would hand out an object of one of
    // its ancestors; such a copy is not made.
    if (copy != nullptr && typeid(*copy) != typeid(*this)) {
        delete copy;
        return nullptr;
    }
    if (copy != nullptr) copy->Copy(this);
    return copy;
}

std::string TVYRPersistent::FindPropName(const TVYRPersistent* object) const
{
    for (const TPropInfo& p : PublishedProperties())
        if (p.PropType.Kind == tkClass && p.GetObject && p.GetObject(*this) == object) return p.Name;
    return std::string();
}

void TVYRPersistent::UpdateIStates(const TEIStates& states, bool add, bool items, bool properties)
{
    if (add) {
        IStates = IStates + states;
        // A modification also asks for an update. Clearing isModified later does not withdraw that
        // request, since the other branch removes just the states it was given.
        if (states.Contains(isModified)) IStates.Include(isNeedsUpdate);
    } else {
        IStates = IStates - states;
    }
    // The form goes when the object stops being visible or becomes deleted; clearing isDeleted
    // leaves it open.
    if (EditForm != nullptr && ((!add && states.Contains(isVisible)) || (add && states.Contains(isDeleted)))) {
        EditForm->Close();
        FreeEditForm();
    }
    if (Navigator != nullptr) {
        if (states.Contains(isDeleted) || states.Contains(isModified)) {
            Navigator->SetStateIndex(GetStateIndex());
            Navigator->RepaintTree();
        }
        if (states.Contains(isVisible) && !add) DeleteNavigator();
    }
    // Tested again because the block above may just have removed the node.
    if (Navigator != nullptr && states.Contains(isSynchronizing)) Navigator->Select();
    if (properties)
        for (TVYRPersistent* o : PropertyObjects()) o->UpdateIStates(states, add, items, properties);
    // Runs after the property objects have had the same change, so those reached above have
    // already left the loading state.
    if (states.Contains(isLoading) && !add) UpdateAfterLoading();
    // There is no test of add here, so the parent is told both when the deleted state is set and
    // when it is cleared.
    if (states.Contains(isDeleted)) UpdateAfterDeleted();
}

// The third argument is ignored in this version, so the options change on this object alone.
void TVYRPersistent::UpdateIOptions(const TEIOptions& options, bool add, bool)
{
    IOptions = add ? IOptions + options : IOptions - options;
}

TVYRTreeNode* TVYRPersistent::CreateObjectTree(TVYRTreeView* view, TVYRTreeNode* parentNode, bool useOIName, bool)
{
    if (view == nullptr || !IStates.Contains(isVisible)) return nullptr;
    // The old node goes before the new one is made, so an object stands in the tree at most once.
    // A missing view or an invisible object returns earlier and keeps its present node.
    DeleteNavigator();
    TVYRTreeNode* node = view->AddChild(parentNode, useOIName ? GetAOIName() : GetAName(), this);
    if (node != nullptr) {
        node->SetImageIndex(GetObjectImageIndex());
        node->SetSelectedIndex(GetObjectImageIndex());
        node->SetStateIndex(GetStateIndex());
    }
    Navigator = node;
    return node;
}

void TVYRPersistent::OIAssignStrings(TVYRStringList& properties, TVYRStringList& descriptions)
{
    for (const char* hidden : {"Directory", "ObjectType", "object", "ItemOrder"})
        properties.Add(OIProperty(hidden, "", false));
    // Order matters from here on: the properties added before the closing line are the ones in the
    // group.
    properties.Add(OIStartGroup("General"));
    properties.Add(OIProperty("Name", "", true));
    properties.Add(OIProperty("Description", "", true));
    properties.Add(OIEndGroup());
    descriptions.Add(OIDescription("Name", "Object name"));
    descriptions.Add(OIDescription("Description", "General Object Description"));
}

bool TVYRPersistent::OIAssignPropName(const std::string&, const std::string&, std::string&) { return true; }

// Only property objects flagged isNeedsUpdate are updated, and the flag is read here, not cleared.
void TVYRPersistent::Update()
{
    for (TVYRPersistent* o : PropertyObjects())
        if (o->IStates.Contains(isNeedsUpdate)) o->Update();
}

void TVYRPersistent::BeforeSaveObject()
{
    for (TVYRPersistent* o : PropertyObjects()) o->BeforeSaveObject();
}

void TVYRPersistent::AfterSaveObject()
{
    for (TVYRPersistent* o : PropertyObjects()) o->AfterSaveObject();
}

// This version compares nothing and answers false even for the object itself, so a class needs its
// own override to report a match.
bool TVYRPersistent::Compare(const TVYRPersistent*, const TECompareOptions&) const { return false; }

void TVYRPersistent::GetSpecialProperties(TVYRStringList* list, bool clear)
{
    if (list != nullptr && clear) list->Clear();
}

void TVYRPersistent::WalkTree(const TBaseCallBack& callback, int& userData)
{
    if (callback) callback(this, userData);
}

TVYRPersistent* TVYRPersistent::FindInstance(std::int32_t id, TEObjectCode code)
{
    return (ID == id && ObjectCode == code) ? this : nullptr;
}

// ---------------------------------------------------------------------------

int TVYRPersistent::HostLevel(const TVYRPersistent* object) const
{
    // Counts from 0 for the object itself. With hosts H1 and H2 above it, H2 gives 2, and an
    // object that is not in the chain gives 3, the length of the chain.
    int steps = 0;
    for (const TVYRPersistent* p = this; p != nullptr; p = p->Host, ++steps)
        if (p == object) return steps;
    return steps;
}

int TVYRPersistent::ParentLevel(const TVYRPersistent* object) const
{
    int steps = 0;
    for (const TVYRPersistent* p = this; p != nullptr; p = p->Parent, ++steps)
        if (p == object) return steps;
    return steps;
}

int TVYRPersistent::Level(const TVYRPersistent* object) const
{
    if (object == this) return 0;
    // The host chain is searched first, and count runs on into the second walk. An object with no
    // host leaves the loop at 1, so its direct parent is reported as 2.
    int count = 0;
    for (const TVYRPersistent* p = this; p != nullptr; p = p->Host, ++count)
        if (p == object) return count;
    const TVYRPersistent* p = Parent;
    // With no parent of its own, the object continues from its host's parent.
    if (p == nullptr && Host != nullptr) p = Host->Parent;
    while (p != nullptr) {
        ++count;
        if (p == object) break;
        // From here Parent is preferred and Host is the substitute. If the target never turns up,
        // the result is the number of steps taken.
        p = p->Parent != nullptr ? p->Parent : p->Host;
    }
    return count;
}

void TVYRPersistent::DeleteNavigator()
{
    if (Navigator == nullptr) return;
    TVYRTreeNode* node = Navigator;
    // Cleared before the node is deleted, so a callback during the deletion finds no node and
    // cannot delete it twice.
    Navigator = nullptr;
    node->Delete();
}

void TVYRPersistent::SetDescription(const std::string& text)
{
    if (text == Description) return;
    Description = text;
    SetModified(true);
}

// Climbs while the parent is a model item too and stops at the first that is not, even if there
// are more model items above it. An object that is no model item itself gives null.
TVYRPersistent* TVYRPersistent::GetModelRootItemByParent()
{
    if (!ModelItem) return nullptr;
    TVYRPersistent* root = this;
    while (root->Parent != nullptr && root->Parent->ModelItem) root = root->Parent;
    return root;
}

std::string TVYRPersistent::OIProperty(const std::string& name, const std::string& value, bool visible) const
{
    std::string line = OIPropName(name);
    // A hidden property loses its value here, since the marker takes the place of "=value".
    if (!visible) return line + ",Nevershow";
    if (!value.empty()) line += "=" + value;
    return line;
}

std::string TVYRPersistent::OIDescription(const std::string& name, const std::string& text) const
{
    return FullPropertyName(name) + "=" + text;
}

std::string TVYRPersistent::FullPropertyName(const std::string& name) const
{
    std::string full = name;
    const TVYRPersistent* below = this;
    // Each host is asked under which property it holds the object below, so below must take the
    // old host before host moves up. If this object is "Section" in its host and that host is
    // "Pump" in the top one, "Name" becomes "Section.Name" and then "Pump.Section.Name".
    for (const TVYRPersistent* host = Host; host != nullptr; below = host, host = host->Host)
        full = host->FindPropName(below) + "." + full;
    return full;
}

bool TVYRPersistent::HasProperty(const std::string& name) const { return FindProperty(name) != nullptr; }

bool TVYRPersistent::HasProperty(const std::string& name, TTypeKind kind) const
{
    const TPropInfo* p = FindProperty(name);
    return p != nullptr && p->PropType.Kind == kind;
}

bool TVYRPersistent::HasProperty(const std::string& name, TVYRClass cls) const
{
    return ObjectProperty(name, cls) != nullptr;
}

TVariant TVYRPersistent::ObjectProperty(const std::string& name) const
{
    const TPropInfo* p = FindProperty(name);
    // An unknown name and a property without a getter give the same default value, so callers that
    // must tell them apart need HasProperty.
    if (p == nullptr || !p->Get) return TVariant();
    return p->Get(*this);
}

TVYRPersistent* TVYRPersistent::ObjectProperty(const std::string& name, TVYRClass cls) const
{
    const TPropInfo* p = FindProperty(name);
    if (p == nullptr || p->PropType.Kind != tkClass || !p->GetObject) return nullptr;
    TVYRPersistent* o = p->GetObject(*this);
    // An object that exists but is not of the requested class is reported as null, which is also
    // how the class form of HasProperty answers false.
    return ClassParentIs(o, cls) ? o : nullptr;
}
