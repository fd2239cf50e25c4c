#version 430 core

// Plot vertices: x is the frequency (or its log10), y the value that picks
// the colour.
in vec2 VertexPosition;
in vec4 VertexColor;

uniform mat4 Transform;

out vec4 Colour;
out float Value;

void main()
{
    gl_Position = Transform * vec4(VertexPosition, 0.0, 1.0);
    Colour = VertexColor;
    Value = VertexPosition.y;
}
