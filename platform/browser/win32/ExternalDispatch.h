// The object a page reaches as window.external in the system browser control: an IDispatchEx whose
// members are the window's dispatch-map methods. Names map to ids by their place in the list
// (GetIDsOfNames/GetDispID, exact spelling as script writes it); a method call hands the method's
// name, its first argument as text and the script engine's caller (what the control says about the
// calling window, may be null) to the handler, which decides whether the call may reach the
// window. Internal to the Win32 browser backend; needs COM but no control, so it unit-tests as is.
//
// Contract: UI thread only. Created with one reference; Disconnect drops the handler, after which
// calls still succeed for the script but reach nobody (a page may keep the object past the
// browser's end).
#pragma once

// windows.h (through WindowsApi.h) before the other system headers.
// clang-format off
#include "platform/text/WindowsApi.h"
#include <dispex.h>
#include <oaidl.h>
// clang-format on

#include <functional>
#include <vector>

#include "platform/text/CString.h"

// IDispatchEx's interface id: dispex.h declares IID_IDispatchEx, but MinGW's libuuid.a does not
// define it, so it is defined here under a name of our own.
extern const IID kIidDispatchEx;

// A script value as the text window.external methods receive: a missing, undefined or null
// argument is empty; booleans "true"/"false"; numbers and the rest as the system converts them.
CString ScriptArgumentText(const VARIANT* value);

class ExternalDispatch final : public IDispatchEx {
  public:
    using Handler = std::function<void(const CString& method, const CString& argument,
                                       IServiceProvider* caller)>;
    static ExternalDispatch* Create(std::vector<CString> methods, Handler handler);
    void Disconnect() { m_handler = nullptr; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO*, UINT* argError) override;
    // IDispatchEx
    HRESULT STDMETHODCALLTYPE GetDispID(BSTR name, DWORD flags, DISPID* id) override;
    HRESULT STDMETHODCALLTYPE InvokeEx(DISPID id, LCID, WORD flags, DISPPARAMS* params,
                                       VARIANT* result, EXCEPINFO*,
                                       IServiceProvider* caller) override;
    HRESULT STDMETHODCALLTYPE DeleteMemberByName(BSTR, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE DeleteMemberByDispID(DISPID) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetMemberProperties(DISPID id, DWORD fetch, DWORD* props) override;
    HRESULT STDMETHODCALLTYPE GetMemberName(DISPID id, BSTR* name) override;
    HRESULT STDMETHODCALLTYPE GetNextDispID(DWORD, DISPID id, DISPID* next) override;
    HRESULT STDMETHODCALLTYPE GetNameSpaceParent(IUnknown** parent) override;

  private:
    ExternalDispatch(std::vector<CString> methods, Handler handler)
        : m_methods(std::move(methods)), m_handler(std::move(handler)) {}
    ~ExternalDispatch() = default;
    DISPID IdOf(const wchar_t* name) const;
    HRESULT Call(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                 IServiceProvider* caller);

    ULONG m_refs = 1;
    std::vector<CString> m_methods;
    Handler m_handler;
};
