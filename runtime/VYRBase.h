#pragma once
// The root unit of the object model: state and option flags, the description
// of published properties, the hooks a design application may attach (edit
// window, tree node), and the class-identity helpers. The classes themselves
// are TVYRPersistent (runtime/VYRPersistent.h) and TVYRList (runtime/VYRList.h).

#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>

#include "runtime/VYRSet.h"
#include "runtime/VYRTypes.h"

// ---------------------------------------------------------------------------
// State flags of an object.
enum TEIState : std::uint8_t {
    isModified,
    isSelected,
    isDeleted,
    isDesign,
    isErrors,
    isActive,
    isSynchronizing,
    isUpdating,
    isVisible,
    isLoading,
    isDataChanged,
    isNeedsUpdate,
    isDestroying,
    isFit,
    isNone
};
using TEIStates = TVYRSet<TEIState, 16>;
static_assert(sizeof(TEIStates) == 2, "state set is 16 bits");

// Option flags of an object.
enum TEIOption : std::uint8_t {
    ioNew,
    ioSave,
    ioSaveAs,
    ioTemplateSave,
    ioTemplate,
    ioLibrarySave,
    ioLibrary,
    ioEdit,
    ioSView,
    ioPhView,
    ioPhDomainView,
    ioSLayout,
    ioPhLayout,
    ioAutoItems,
    ioEngine,
    ioEngineData,
    ioCompound,
    ioDomainEdit,
    ioUserVariables,
    ioNewWizard,
    ioDelete,
    ioClose,
    ioCloseAll,
    ioONVisible,
    ioOIVisible,
    ioDummy1,
    ioDirectory,
    ioBoundary,
    ioItemAsInsider,
    ioOutput,
    ioRefresh,
    ioRename,
    ioOIComboVisible,
    ioCut,
    ioCopy,
    ioUndelete,
    ioNone
};
using TEIOptions = TVYRSet<TEIOption, ioNone + 1>;
static_assert(sizeof(TEIOptions) == 5, "option set is five bytes");

enum TEEOption : std::uint8_t { eoNone, eoReadOnly, eoAddItem, eoDeleteItem, eoCount };
using TEEOptions = TVYRSet<TEEOption, eoCount + 1>;

// Font style of an object's tree line.
enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TVYRSet<TFontStyle, fsStrikeOut + 1>;

// ---------------------------------------------------------------------------
// Published properties: per class, the list of its published properties with
// name, kind and access.
enum TTypeKind : std::uint8_t {
    tkUnknown,
    tkInteger,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkString,
    tkSet,
    tkClass,
    tkMethod,
    tkWChar,
    tkLString,
    tkWString,
    tkVariant,
    tkArray,
    tkRecord,
    tkInterface,
    tkInt64,
    tkDynArray
};
using TTypeKinds = TVYRSet<TTypeKind, tkDynArray + 1>;

struct TTypeInfo {
    TTypeKind Kind = tkUnknown;
    std::string Name;
};

struct TPropInfo {
    std::string Name;
    TTypeInfo PropType;
    bool Stored = true;
    // Reads the value (ordinal kinds as an integer, floating kind as a double,
    // text kinds as a text, object kind as the object's address); empty for
    // method properties.
    std::function<TVariant(const TVYRPersistent&)> Get;
    // Writes the value through the property's writer; empty when read-only.
    std::function<void(TVYRPersistent&, const TVariant&)> Set;
    // The object held by an object-typed property; empty for other kinds.
    std::function<TVYRPersistent*(const TVYRPersistent&)> GetObject;
};

// ---------------------------------------------------------------------------
// Hooks a design application may attach to an object. The engine module never
// attaches either; the object model drives them only when they are present.
class TVYRTreeNode {
public:
    virtual ~TVYRTreeNode() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetImageIndex(int index) = 0;
    virtual void SetSelectedIndex(int index) = 0;
    virtual void SetStateIndex(int index) = 0;
    // Selects the node in its tree.
    virtual void Select() = 0;
    // Repaints the tree the node belongs to.
    virtual void RepaintTree() = 0;
    // Removes the node from its tree and frees it.
    virtual void Delete() = 0;
};

class TVYRTreeView {
public:
    virtual ~TVYRTreeView() = default;
    // Adds a child node (below parent, or at the top for none) with the text
    // and the object attached; returns the node.
    virtual TVYRTreeNode* AddChild(TVYRTreeNode* parent, const std::string& text, TVYRPersistent* object) = 0;
};

// Window style of an edit window.
enum TFormStyle : std::uint8_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };

class TVYREditForm {
public:
    virtual ~TVYREditForm() = default;
    virtual bool Visible() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Close() = 0;
    virtual void BringToFront() = 0;
    virtual void Invalidate() = 0;
    virtual TFormStyle FormStyle() const = 0;
    virtual void SetFormStyle(TFormStyle style) = 0;
    // Normal size, centred on the screen.
    virtual void CenterNormal() = 0;
    virtual int ShowModal() = 0;
    // Handles a message directly.
    virtual std::intptr_t Perform(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) = 0;
    // Activation event.
    std::function<void(TVYREditForm* sender)> OnActivate;
};

// ---------------------------------------------------------------------------
// Class identity. Every class of the object model names itself and its base
// with VYR_CLASS, which gives it the virtual constructor (a new object of the
// very same class, made by that class's parameterless constructor) and the
// ancestor test. A class that cannot be made on its own uses
// VYR_ABSTRACT_CLASS.
#define VYR_CLASS(Cls, Base)                                                                                           \
public:                                                                                                                \
    TVYRPersistent* NewInstance() const override { return new Cls; }                                                   \
    bool InheritsFrom(TVYRClass cls) const override { return cls == ClassOf<Cls>() || Base::InheritsFrom(cls); }       \
                                                                                                                       \
private:

#define VYR_ABSTRACT_CLASS(Cls, Base)                                                                                  \
public:                                                                                                                \
    TVYRPersistent* NewInstance() const override { return nullptr; }                                                   \
    bool InheritsFrom(TVYRClass cls) const override { return cls == ClassOf<Cls>() || Base::InheritsFrom(cls); }       \
                                                                                                                       \
private:

// True when the object's class, or one of its ancestors, is the class; false
// for no object or no class.
bool ClassParentIs(const TVYRPersistent* object, TVYRClass cls);
