// A 100 x 10 layout shape with its own evaluator, as the shape benchmarks
// place it: lower-left corner at the origin, optionally turned about its
// centre. The evaluated record is released with the shape.
#pragma once

#include <memory>

#include "designdata/CExpressionParser.h"
#include "designdata/radORParser.h"
#include "designdata/radORShapes.h"

struct BenchShape {
    BenchShape(TCShapeType type, const char* params, const char* rotation = "0")
    {
        record.parser = evaluator.get();
        InitParserXYZ(record, 0, 0, 0);
        shape.ShapeType = type;
        shape.Plane = dpYX;
        shape.LeftExpr = "0";
        shape.BottomExpr = "0";
        shape.WidthExpr = "100";
        shape.HeightExpr = "10";
        shape.RotationExpr = rotation;
        shape.RotationCenterX = 50;
        shape.RotationCenterY = 5;
        shape.AdditionalParams = params;
        shape.Width = 100;
        shape.Height = 10;
    }
    ~BenchShape() { CleanUpShapeStructure(&shape); }
    BenchShape(const BenchShape&) = delete;
    BenchShape& operator=(const BenchShape&) = delete;

    std::unique_ptr<TCExpressionParser> evaluator = std::make_unique<TCExpressionParser>();
    TSXYZParser record;
    TSShape shape;
};
