a=[];b=[]
for i in range(50000): a=[a]; b=[b]
print(a==b)
