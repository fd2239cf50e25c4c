#version 430 core

// The heat-map quad: the texture coordinates run over the value texture.
in vec3 VertexPosition;
in vec4 VertexColor;
in vec2 VertexTexCoords;

uniform mat4 Transform;

out vec4 Colour;
out vec2 TexCoords;

void main()
{
    gl_Position = Transform * vec4(VertexPosition, 1.0);
    Colour = VertexColor;
    TexCoords = VertexTexCoords;
}
