#pragma once

// The single document: it holds no data (the rows live in the view's list) and reads and writes
// nothing. It exists so that the frame, the view and the document keep their familiar roles.
class CSandelDoc {
public:
    CSandelDoc() = default;
};
