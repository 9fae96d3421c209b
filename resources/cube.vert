#version 120
// Box shader, vertex stage: passes the eye-space normal, the box colour and the eye distance on.
// Reads only the fixed-function state the scene sets up (matrices, current colour, normals).

varying vec3 eyeNormal;
varying vec4 boxColor;
varying float eyeDistance;

void main()
{
    vec4 eyePosition = gl_ModelViewMatrix * gl_Vertex;
    // A dissolving box may be scaled to nothing; the fragment stage renormalises.
    eyeNormal = gl_NormalMatrix * gl_Normal;
    boxColor = gl_Color;
    eyeDistance = length(eyePosition.xyz);
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
