#pragma once
// Direct2D declarations that the MinGW-w64 headers do not carry yet: the device
// contexts up to version 3 (sprite batches) and the alpha-mask effect's class id.
// Written from the documented interface definitions; only the vtable order matters
// for the methods we never call, so their parameters are kept opaque.
#include <d2d1_1.h>

namespace nivora::d2d {

// {c80ecff0-3fd5-4f05-8328-c5d1724b4f0a}
inline constexpr GUID kClsidAlphaMask = {
    0xc80ecff0, 0x3fd5, 0x4f05, {0x83, 0x28, 0xc5, 0xd1, 0x72, 0x4b, 0x4f, 0x0a}};
// {235a7496-8351-414c-bcd4-6672ab2d8e00}
inline constexpr GUID kIidDeviceContext3 = {
    0x235a7496, 0x8351, 0x414c, {0xbc, 0xd4, 0x66, 0x72, 0xab, 0x2d, 0x8e, 0x00}};
// {4dc583bf-3a10-438a-8722-e9765224f1f1}
inline constexpr GUID kIidSpriteBatch = {
    0x4dc583bf, 0x3a10, 0x438a, {0x87, 0x22, 0xe9, 0x76, 0x52, 0x24, 0xf1, 0xf1}};

enum SpriteOptions : UINT32 { kSpriteOptionsNone = 0, kSpriteOptionsClampToSource = 1 };

// ID2D1SpriteBatch : ID2D1Resource.
struct SpriteBatch : public ID2D1Resource {
    STDMETHOD(AddSprites)
    (UINT32 count, const D2D1_RECT_F* destinations, const D2D1_RECT_U* sources,
     const D2D1_COLOR_F* colors, const D2D1_MATRIX_3X2_F* transforms, UINT32 destination_stride,
     UINT32 source_stride, UINT32 color_stride, UINT32 transform_stride) PURE;
    STDMETHOD(SetSprites)
    (UINT32 start, UINT32 count, const D2D1_RECT_F* destinations, const D2D1_RECT_U* sources,
     const D2D1_COLOR_F* colors, const D2D1_MATRIX_3X2_F* transforms, UINT32 destination_stride,
     UINT32 source_stride, UINT32 color_stride, UINT32 transform_stride) PURE;
    STDMETHOD(GetSprites)
    (UINT32 start, UINT32 count, D2D1_RECT_F* destinations, D2D1_RECT_U* sources,
     D2D1_COLOR_F* colors, D2D1_MATRIX_3X2_F* transforms) CONST PURE;
    STDMETHOD_(UINT32, GetSpriteCount)() CONST PURE;
    STDMETHOD_(void, Clear)() PURE;
};

// ID2D1DeviceContext1: geometry realizations.
struct DeviceContext1 : public ID2D1DeviceContext {
    STDMETHOD(CreateFilledGeometryRealization)(ID2D1Geometry*, FLOAT, IUnknown**) PURE;
    STDMETHOD(CreateStrokedGeometryRealization)
    (ID2D1Geometry*, FLOAT, FLOAT, ID2D1StrokeStyle*, IUnknown**)PURE;
    STDMETHOD_(void, DrawGeometryRealization)(IUnknown*, ID2D1Brush*) PURE;
};

// ID2D1DeviceContext2: ink, gradient meshes, image sources (eleven methods).
struct DeviceContext2 : public DeviceContext1 {
    STDMETHOD(CreateInk)(const void*, IUnknown**) PURE;
    STDMETHOD(CreateInkStyle)(const void*, IUnknown**) PURE;
    STDMETHOD(CreateGradientMesh)(const void*, UINT32, IUnknown**) PURE;
    STDMETHOD(CreateImageSourceFromWic)(IUnknown*, UINT32, D2D1_ALPHA_MODE, IUnknown**) PURE;
    STDMETHOD(CreateLookupTable3D)
    (UINT32, const UINT32*, const BYTE*, UINT32, const UINT32*, IUnknown**)PURE;
    STDMETHOD(CreateImageSourceFromDxgi)(IUnknown**, UINT32, UINT32, UINT32, IUnknown**) PURE;
    STDMETHOD(GetGradientMeshWorldBounds)(IUnknown*, D2D1_RECT_F*) CONST PURE;
    STDMETHOD_(void, DrawInk)(IUnknown*, ID2D1Brush*, IUnknown*) PURE;
    STDMETHOD_(void, DrawGradientMesh)(IUnknown*) PURE;
    STDMETHOD_(void, DrawGdiMetafile)(IUnknown*, const D2D1_RECT_F*, const D2D1_RECT_F*) PURE;
    STDMETHOD(CreateTransformedImageSource)(IUnknown*, const void*, IUnknown**) PURE;
};

// ID2D1DeviceContext3: sprite batches.
struct DeviceContext3 : public DeviceContext2 {
    STDMETHOD(CreateSpriteBatch)(SpriteBatch** batch) PURE;
    STDMETHOD_(void, DrawSpriteBatch)
    (SpriteBatch* batch, UINT32 start, UINT32 count, ID2D1Bitmap* bitmap,
     D2D1_BITMAP_INTERPOLATION_MODE interpolation, UINT32 options) PURE;
};

}  // namespace nivora::d2d
