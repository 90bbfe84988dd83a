l=[1,2,3]; l.extend(l); l[::]=l; l[1:2]=l; l+=l; l*=3; print(len(l))
l[::2]=l[1::2] if len(l)%2==0 else l[::2]
