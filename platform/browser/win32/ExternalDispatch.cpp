/*
 * Implements the script object's IDispatchEx by hand, without a type library: a method's id is its
 * index in the list plus one. Script first turns a name into an id through GetIDsOfNames or
 * GetDispID, which both rely on IdOf, and then calls through Invoke or InvokeEx, which meet in
 * Call. Call checks the id, turns the first argument into text and runs the handler. The method
 * list does not change after construction, so an id stays valid for the object's life.
 */
#include "platform/browser/win32/ExternalDispatch.h"

#include <oleauto.h>

const IID kIidDispatchEx = {
    0xa6ef9860, 0xc720, 0x11d0, {0x93, 0x37, 0x00, 0xa0, 0xc9, 0x0d, 0xca, 0xa9}};

namespace {

// Member ids: the place in the list plus one (0 is DISPID_VALUE, the object's own value).
DISPID IdAt(size_t index) {
    // The first method gets id 1, the third id 3. Call and GetMemberName subtract the one again,
    // so both sides must change together.
    return static_cast<DISPID>(index + 1);
}

// A script engine may pass a variable as a reference to another VARIANT. The result points into
// the caller's arguments, so it must not be cleared or kept.
const VARIANT* Unwrapped(const VARIANT* value) {
    while (value != nullptr && V_VT(value) == (VT_VARIANT | VT_BYREF)) value = V_VARIANTREF(value);
    return value;
}

}  // namespace

CString ScriptArgumentText(const VARIANT* value) {
    value = Unwrapped(value);
    if (value == nullptr) return CString();
    switch (V_VT(value)) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_ERROR:  // DISP_E_PARAMNOTFOUND: the argument was left out
            return CString();
        case VT_BSTR:
            return V_BSTR(value) ? CString(V_BSTR(value), SysStringLen(V_BSTR(value))) : CString();
        case VT_BOOL:
            // Handled here because the system conversion below, with flags 0, would turn true into
            // "-1".
            return V_BOOL(value) != VARIANT_FALSE ? CString(L"true") : CString(L"false");
        default:
            break;
    }
    VARIANT text;
    VariantInit(&text);
    CString out;
    // The invariant locale: a number reads the same on every machine.
    if (SUCCEEDED(VariantChangeTypeEx(&text, const_cast<VARIANT*>(value),
                                      MAKELCID(LANG_INVARIANT, SORT_DEFAULT), 0, VT_BSTR)) &&
        V_BSTR(&text) != nullptr)
        out.assign(V_BSTR(&text), SysStringLen(V_BSTR(&text)));
    // Frees the converted string; out has its own copy by now. A value that cannot be converted
    // leaves out empty.
    VariantClear(&text);
    return out;
}

ExternalDispatch* ExternalDispatch::Create(std::vector<CString> methods, Handler handler) {
    return new ExternalDispatch(std::move(methods), std::move(handler));
}

HRESULT ExternalDispatch::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, kIidDispatchEx)) {
        *out = static_cast<IDispatchEx*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG ExternalDispatch::AddRef() {
    return ++m_refs;
}

ULONG ExternalDispatch::Release() {
    // The count is copied first because m_refs is gone once the object deletes itself.
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT ExternalDispatch::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT ExternalDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

DISPID ExternalDispatch::IdOf(const wchar_t* name) const {
    if (name == nullptr) return DISPID_UNKNOWN;
    for (size_t i = 0; i < m_methods.size(); ++i) {
        // If a name is listed twice, the first place wins.
        if (m_methods[i] == name) return IdAt(i);
    }
    return DISPID_UNKNOWN;
}

HRESULT ExternalDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    // Only the member's own name can be known; named arguments never are.
    ids[0] = IdOf(names[0]);
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    // With two names, ids[0] may be valid while the call still reports an unknown name, because
    // the second one was not found.
    return ids[0] != DISPID_UNKNOWN && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT ExternalDispatch::GetDispID(BSTR name, DWORD, DISPID* id) {
    if (id == nullptr) return E_POINTER;
    *id = IdOf(name);
    return *id != DISPID_UNKNOWN ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT ExternalDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO*, UINT* argError) {
    if (argError) *argError = 0;
    // Called through plain IDispatch, the engine tells nothing about the caller.
    return Call(id, flags, params, result, nullptr);
}

HRESULT ExternalDispatch::InvokeEx(DISPID id, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, IServiceProvider* caller) {
    return Call(id, flags, params, result, caller);
}

HRESULT ExternalDispatch::Call(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                               IServiceProvider* caller) {
    // With three methods, ids 1 to 3 pass; 0 and negative ids such as DISPID_UNKNOWN do not.
    if (id < 1 || static_cast<size_t>(id) > m_methods.size()) return DISP_E_MEMBERNOTFOUND;
    // The bit is tested rather than compared, because an engine may combine it with
    // DISPATCH_PROPERTYGET when the script uses the result. A plain property read is refused.
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    // Nothing fills the result later, so script reads it as undefined whether or not the handler
    // accepted the call.
    if (result) VariantInit(result);
    // Arguments arrive last first: the first one the script wrote is the last in the array.
    CString argument;
    // Named arguments come first in the array, so the last entry is positional only if cArgs
    // exceeds cNamedArgs. For f("a", "b"), cArgs is 2 and rgvarg[1] is "a".
    if (params != nullptr && params->cArgs > params->cNamedArgs && params->rgvarg != nullptr)
        argument = ScriptArgumentText(&params->rgvarg[params->cArgs - 1]);
    // A copy: the handler may disconnect this object (the window closes from inside the call).
    Handler handler = m_handler;
    if (handler) handler(m_methods[static_cast<size_t>(id - 1)], argument, caller);
    return S_OK;
}

HRESULT ExternalDispatch::GetMemberProperties(DISPID id, DWORD, DWORD* props) {
    if (props == nullptr) return E_POINTER;
    *props = 0;
    if (id < 1 || static_cast<size_t>(id) > m_methods.size()) return DISP_E_MEMBERNOTFOUND;
    *props = fdexPropCannotGet | fdexPropCannotPut | fdexPropCannotPutRef | fdexPropCanCall |
             fdexPropCannotConstruct | fdexPropCannotSourceEvents;
    return S_OK;
}

HRESULT ExternalDispatch::GetMemberName(DISPID id, BSTR* name) {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    if (id < 1 || static_cast<size_t>(id) > m_methods.size()) return DISP_E_MEMBERNOTFOUND;
    *name = SysAllocString(m_methods[static_cast<size_t>(id - 1)].c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT ExternalDispatch::GetNextDispID(DWORD, DISPID id, DISPID* next) {
    if (next == nullptr) return E_POINTER;
    // Enumeration starts at id 1 and steps by one. With three methods, 2 leads to 3, and 3 leads
    // to 4, which is out of range and ends it with S_FALSE.
    DISPID candidate = id == DISPID_STARTENUM ? 1 : id + 1;
    if (candidate < 1 || static_cast<size_t>(candidate) > m_methods.size()) {
        *next = DISPID_UNKNOWN;
        return S_FALSE;
    }
    *next = candidate;
    return S_OK;
}

HRESULT ExternalDispatch::GetNameSpaceParent(IUnknown** parent) {
    if (parent) *parent = nullptr;
    return E_NOTIMPL;
}
