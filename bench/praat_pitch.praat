# Praat's pitch of one recording as "time f0" lines (0 where unvoiced), for
# the peer comparisons: praat --run praat_pitch.praat IN OUT FLOOR CEILING METHOD
# (METHOD ac or cc; time step 0.01 s, Praat's other settings at their defaults).
form Pitch
    sentence input
    sentence output
    positive pitch_floor 80
    positive pitch_ceiling 500
    word method ac
endform
Read from file: input$
To Pitch ('method$'): 0.01, pitch_floor, 15, "no", 0.03, 0.45, 0.01, 0.35, 0.14, pitch_ceiling
n = Get number of frames
text$ = ""
for i to n
    t = Get time from frame number: i
    f = Get value in frame: i, "Hertz"
    if f = undefined
        f = 0
    endif
    text$ = text$ + fixed$(t, 6) + " " + fixed$(f, 3) + newline$
endfor
writeFile: output$, text$
